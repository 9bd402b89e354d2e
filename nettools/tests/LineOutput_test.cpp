// A line written whole or not at all: on a full device, down a closed pipe, and on a disk that
// fills in the middle of a line, where a file keeps only its whole lines and another writer's.
#include "LineOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "testsupport/SmallDisk.h"
#include "testsupport/TempDirTest.h"

namespace {

using namespace kyte::testsupport;
using nettools::WriteWholeLine;
using SmallDisk = TempDirTest;

const std::string kLine = "1234 1234    0    0 15000.0  0.0  8.0  0.0 707_Drone \n";  // 54 bytes

TEST(WriteWholeLine, WritesTheLineOrTellsWhyNot) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_FALSE(WriteWholeLine(full, kLine));
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_TRUE(WriteWholeLine(ends[1], kLine));
  std::string read(kLine.size() + 1, '\0');
  EXPECT_EQ(::read(ends[0], read.data(), read.size()), static_cast<ssize_t>(kLine.size()));
  ::close(ends[0]);
  // A reader gone, with SIGPIPE ignored as `trap '' PIPE` leaves it.
  void (*const previous)(int) = ::signal(SIGPIPE, SIG_IGN);
  errno = 0;
  EXPECT_FALSE(WriteWholeLine(ends[1], kLine));
  EXPECT_EQ(errno, EPIPE);
  ::signal(SIGPIPE, previous);
  ::close(ends[1]);
}

off_t SizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Fills the disk with lines through a descriptor opened with `flags`; what the file then holds
// is a whole number of lines, and the descriptor goes on from the file's end.
bool FillsWithWholeLines(const char* name, int flags, std::string& why) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | flags, 0644);
  if (fd < 0) return why = "cannot open", false;
  int lines = 0;
  while (WriteWholeLine(fd, kLine)) ++lines;
  const int error = errno;
  const off_t size = SizeOf(fd);
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  ::close(fd);
  ::unlink(name);
  why = std::string(name) + ": " + std::to_string(lines) + " lines, " + std::to_string(size) +
        " bytes, offset " + std::to_string(offset) + ", " + std::strerror(error);
  return error == ENOSPC && lines > 0 && size == static_cast<off_t>(lines * kLine.size()) &&
         offset == size;
}

// A line that the disk cuts is taken back where it extended the file at its end (`>` and `>>`),
// but not where it was written into the middle of a file (`1<>`), whose bytes it may have
// replaced: there the part stays. Runs in a child process on a small disk of its own.
TEST_F(SmallDisk, ALineTheDiskCutsIsTakenBackOnlyAtTheFilesEnd) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!MountSmallDisk(8192)) ::_exit(77);
    std::string why;
    bool passed = FillsWithWholeLines("truncated", O_TRUNC, why);
    if (!passed) std::fprintf(stderr, "%s\n", why.c_str());
    const bool appended = FillsWithWholeLines("appended", O_APPEND, why);
    if (!appended) std::fprintf(stderr, "%s\n", why.c_str());
    passed = passed && appended;
    // 8000 bytes of a file, then a line written at 7990 over its end: 202 bytes fit.
    const int fd = ::open("middle", O_RDWR | O_CREAT | O_TRUNC, 0644);
    const std::string old(8000, 'x');
    const std::string line = std::string(300, 'y') + "\n";
    const bool cut = fd >= 0 && ::write(fd, old.data(), old.size()) == 8000 &&
                     ::lseek(fd, 7990, SEEK_SET) == 7990 && !WriteWholeLine(fd, line) &&
                     errno == ENOSPC && SizeOf(fd) == 8192;
    if (!cut) std::fprintf(stderr, "middle: %lld bytes\n", static_cast<long long>(SizeOf(fd)));
    ::_exit(passed && cut ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a small disk cannot be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs the traced `child` to its end and gives its wait status. As it enters a write to
// descriptor `fd`, before the write, it calls `meanwhile` (and sets `held`); the child then goes
// on untraced.
int HeldAtWrite(pid_t child, int fd, const std::function<void()>& meanwhile, bool& held) {
  held = false;
  int status = 0;
  bool traced =
      ::waitpid(child, &status, 0) == child && WIFSTOPPED(status) &&
      ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
  for (int signal = 0; traced && !held; signal = 0) {
    traced = ::ptrace(PTRACE_SYSCALL, child, nullptr, signal) == 0 &&
             ::waitpid(child, &status, 0) == child && WIFSTOPPED(status);
    if (!traced) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info call{};
    traced = ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) > 0;
    if (traced && call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_write &&
        call.entry.args[0] == static_cast<uint64_t>(fd)) {
      meanwhile();
      held = ::ptrace(PTRACE_DETACH, child, nullptr, 0) == 0;
    }
  }
  if (WIFEXITED(status) || WIFSIGNALED(status)) return status;
  if (!held) ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return status;
}

// A line that the disk cuts after another writer appended to the same file (a log that two
// programs extend with `>>`) stays: the file no longer ends in just its part, and taking that
// back would take the other writer's line with it. The writer is held at its write, after it
// found the file's end, while the other appends; the small disk is the writer's own.
TEST_F(SmallDisk, ALineCutAfterAnotherWriterAppendedStays) {
  constexpr int kLog = 100;
  const std::string other = std::string(49, 'o') + "\n";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 8092 bytes of a disk of 8192; the other writer's line leaves 50 for the cut line.
    const std::string old(8092, 'x');
    const int fd =
        MountSmallDisk(8192) ? ::open("shared.log", O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    if (fd < 0 || ::dup2(fd, kLog) != kLog) ::_exit(77);
    if (::write(kLog, old.data(), old.size()) != 8092 ||
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      ::_exit(78);
    ::raise(SIGSTOP);
    const bool cut = !WriteWholeLine(kLog, std::string(300, 'y') + "\n") && errno == ENOSPC;
    std::string file(8193, '\0');
    const int reader = ::open("shared.log", O_RDONLY);
    const bool kept = reader >= 0 && ::pread(reader, file.data(), file.size(), 0) == 8192 &&
                      file.substr(0, 8192) == old + other + std::string(50, 'y');
    ::_exit(cut && kept ? 0 : 1);
  }
  bool held = false;
  const int status = HeldAtWrite(
      child, kLog,
      [&] {
        const std::string log = "/proc/" + std::to_string(child) + "/cwd/shared.log";
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
        EXPECT_EQ(fd >= 0 ? ::write(fd, other.data(), other.size()) : -1,
                  static_cast<ssize_t>(other.size()));
        if (fd >= 0) ::close(fd);
      },
      held);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a small disk cannot be mounted here";
  if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "the writer cannot be traced here";
  EXPECT_TRUE(held);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
