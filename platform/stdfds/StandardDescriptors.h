// A program started with standard input, output or error closed would hand that descriptor to
// the first file it opens, and then write its own output into that file (a tile, a lock file,
// a socket). Each program of the toolkit opens the three before it opens anything else.
#pragma once

namespace kyte {

// Opens each of descriptors 0 to 2 that is closed onto /dev/null, the wrong way round (input for
// writing, output and error for reading), so that the program's reads and writes there fail as
// on a closed descriptor (EBADF) and never reach a file of its run. Where /dev/null cannot be
// opened, says so on standard error (when that is open) and ends the process with status 1.
// Call it first in main.
void OpenStandardDescriptors();

}  // namespace kyte
