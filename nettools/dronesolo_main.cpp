// dronesolo: one drone on a wide circle on the simulator's group for 100 seconds.
#include "DroneSolo.h"
#include "StandardDescriptors.h"

int main() {
  kyte::OpenStandardDescriptors();
  return drones::Fly(dronesolo::program);
}
