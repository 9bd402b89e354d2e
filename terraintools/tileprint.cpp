// tileprint: renders a region of the terrain database into a 24-bit BMP picture.
#include <cstdio>

#include "cmdline.h"
#include "corners.h"
#include "preflight.h"
#include "programs.h"
#include "trn_rasterfile.h"

int RunTileprint(int argc, char** argv) {
  // Six counts the program name, so four box edges and the output file name are required.
  if (!CheckArgCount(argc, argv, 6, "long_min long_max lat_min lat_max Outfilename ")) return -1;
  if (!CheckNumbers("tileprint", argv, kBoxNumbers)) return -1;
  const Bounds bounds = Bounds::FromArgs(argv);
  const Corners corners = bounds.ToCorners();
  if (!corners.Check("tileprint")) return -1;
  RunEnd end;
  if (!CheckTileprintFiles(corners, argv[5])) return -1;
  bounds.Print();
  // Absent elevation tiles are only reported, not an error; the run goes on with them read as
  // zeroes.
  corners.NoteNoTileExists("tileprint", Corners::Tiles::kElevation, "they read as zeroes");

  std::fputs("\n*** Processing Bitmap ***\n\n", stdout);
  std::fflush(stdout);
  // Only -1 from the per-tile run counts as failure; the output path from argv[5] is handed
  // through to trn_rasterfile.
  if (corners.Run(trn_rasterfile, argv[5], 2) == -1) {
    std::fprintf(stderr, "%s: errors encountered while Processing Bitmap\n", "tileprint");
    return -1;
  }
  return end.Finish(0);
}
