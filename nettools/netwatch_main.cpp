// netwatch: prints every vehicle packet on the simulator's group for 100 seconds.
#include "NetWatch.h"
#include "StandardDescriptors.h"

int main() {
  kyte::OpenStandardDescriptors();
  netwatch::SetReferencePosition(netwatch::receiver);
  return netwatch::Watch();
}
