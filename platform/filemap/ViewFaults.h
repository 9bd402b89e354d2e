// A mapped view whose file another program cuts short raises SIGBUS at the first touch of a page
// beyond the file's new end. Copies through GuardedCopyMemory catch that fault instead: the page
// is put back as a page of zeros of this process alone, the copy goes on, and the copy reports
// that it failed. Internal to the file-mapping layer.
#pragma once

namespace filemap_detail {

// Puts the layer's SIGBUS handler in place, once: before the first view is mapped, so that a
// copy costs no system call for it. A fault outside a guarded copy goes on to the handler that
// was there before (or ends the process as SIGBUS does).
void CatchViewFaults();

}  // namespace filemap_detail
