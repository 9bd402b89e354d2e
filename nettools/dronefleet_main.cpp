// dronefleet: seven drones in formation on the simulator's group for 100 seconds.
#include "DroneFleet.h"
#include "StandardDescriptors.h"

int main() {
  kyte::OpenStandardDescriptors();
  return drones::Fly(dronefleet::program);
}
