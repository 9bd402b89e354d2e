#include "StandardDescriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kyte {

void OpenStandardDescriptors() {
  // In order, so that each open takes the lowest free descriptor: the one that is closed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened == fd) continue;
    const int error = opened < 0 ? errno : EBADF;
    if (opened >= 0) ::close(opened);
    std::fprintf(stderr, "%s: cannot open /dev/null for closed descriptor %d: %s\n",
                 program_invocation_short_name, fd, std::strerror(error));
    std::exit(1);
  }
}

}  // namespace kyte
