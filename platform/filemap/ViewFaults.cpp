#include "ViewFaults.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "filemap.h"

namespace {

// The copy in progress on this thread, the ranges it may touch, and whether a page of them was
// beyond the file's end.
struct GuardedCopy {
  std::uintptr_t ranges[2][2] = {};
  volatile sig_atomic_t faulted = 0;
  bool active = false;
};
// In the static TLS block: the handler reads it, and a library unloaded leaves no dynamic block
// behind for tools that walk the threads' TLS.
__attribute__((tls_model("initial-exec"))) thread_local GuardedCopy guarded;

struct sigaction previousAction;
std::uintptr_t pageSize = 4096;

bool InGuardedRange(std::uintptr_t address) {
  if (!guarded.active) return false;
  for (const auto& range : guarded.ranges) {
    if (address >= range[0] && address < range[1]) return true;
  }
  return false;
}

void OnViewFault(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (InGuardedRange(address)) {
    // A page of zeros in place of the one the file no longer has: the copy goes on over it.
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
               0) != MAP_FAILED) {
      guarded.faulted = 1;
      return;
    }
  }
  if ((previousAction.sa_flags & SA_SIGINFO) != 0) {
    previousAction.sa_sigaction(signal, info, context);
  } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
  } else {
    // The fault comes again on return and ends the process as SIGBUS does.
    struct sigaction fallBack {};
    fallBack.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallBack, nullptr);
  }
}

// The layer's handler goes with the layer (a library unloaded), where it is still the one in
// place.
struct Installed {
  bool done = false;
  ~Installed() {
    if (!done) return;
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
        current.sa_sigaction == OnViewFault) {
      ::sigaction(SIGBUS, &previousAction, nullptr);
    }
  }
};
Installed installed;
std::once_flag installOnce;

}  // namespace

namespace filemap_detail {

void CatchViewFaults() {
  std::call_once(installOnce, [] {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnViewFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed.done = ::sigaction(SIGBUS, &action, &previousAction) == 0;
  });
}

}  // namespace filemap_detail

BOOL GuardedCopyMemory(void* destination, const void* source, SIZE_T bytes) {
  const auto to = reinterpret_cast<std::uintptr_t>(destination);
  const auto from = reinterpret_cast<std::uintptr_t>(source);
  guarded.ranges[0][0] = to;
  guarded.ranges[0][1] = to + bytes;
  guarded.ranges[1][0] = from;
  guarded.ranges[1][1] = from + bytes;
  guarded.faulted = 0;
  guarded.active = true;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the handler sees the guard in place
  std::memcpy(destination, source, bytes);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guarded.active = false;
  if (guarded.faulted == 0) return TRUE;
  SetLastError(ERROR_HANDLE_EOF);
  return FALSE;
}
