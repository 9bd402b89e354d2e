/*
 * Replaces fclose so that one chosen file's close fails once. ScopedFailingClose arms the single
 * file-scope target with the file's device, inode, directory and name suffix; fclose matches a
 * stream by that identity or by a staging-file path under /proc/self/fd. A match disarms, counts,
 * closes for real, sets errno and returns EOF.
 */
#include "testsupport/FailingClose.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

struct Target {
  bool armed = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string stage_dir, stage_suffix;  // a terrain run's new content of the file
  int error = 0;
  // Stays 0 or 1 per arming, since the first match disarms.
  int failed = 0;
};
Target target;

bool IsStage(int fd) {
  char link[4096];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
  if (n <= 0) return false;
  // readlink does not add a terminator, so only n bytes are used.
  const std::filesystem::path path(std::string(link, static_cast<size_t>(n)));
  const std::string name = path.filename().string();
  return path.parent_path() == target.stage_dir && name.starts_with(".kyte-stage-") &&
         name.ends_with(target.stage_suffix);
}

bool IsTarget(std::FILE* stream) {
  struct stat st;
  if (!target.armed || stream == nullptr || ::fstat(::fileno(stream), &st) != 0) return false;
  return (st.st_dev == target.device && st.st_ino == target.inode) || IsStage(::fileno(stream));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fclose(std::FILE* stream) {
  static const auto next = reinterpret_cast<int (*)(std::FILE*)>(dlsym(RTLD_NEXT, "fclose"));
  if (!IsTarget(stream)) return next(stream);
  target.armed = false;
  ++target.failed;
  // The stream is still released; the real result is dropped for the chosen error.
  next(stream);
  errno = target.error;
  return EOF;
}

namespace kyte::testsupport {

ScopedFailingClose::ScopedFailingClose(const std::filesystem::path& file, int error) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("no file " + file.string());
  // Absolute, to compare with the absolute path readlink reports.
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(file);
  target = Target{true,
                  st.st_dev,
                  st.st_ino,
                  absolute.parent_path().string(),
                  "-" + absolute.filename().string(),
                  error,
                  0};
}

ScopedFailingClose::~ScopedFailingClose() { target = Target{}; }

int ScopedFailingClose::failed() const { return target.failed; }

}  // namespace kyte::testsupport
