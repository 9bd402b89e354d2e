// The main of every terrain program: TERRAIN_PROGRAM names the program's run.
#include "StandardDescriptors.h"
#include "programs.h"

int main(int argc, char** argv) {
  kyte::OpenStandardDescriptors();
  return TERRAIN_PROGRAM(argc, argv);
}
