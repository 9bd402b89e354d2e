#include "runlocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "filepaths.h"
#include "support/PrintableText.h"

namespace {

// Tile files lie at 16 + kind * 10^6 + ty * 1000 + tx: a row of tiles is a row of bytes, which
// the kernel keeps as one lock. Other files lie above, by a hash of their name.
constexpr uint64_t kTileBase = 16;
constexpr uint64_t kNamedBase = uint64_t{1} << 32;
constexpr uint64_t kNamedSpan = uint64_t{1} << 40;

uint64_t TileOffset(unsigned kind, int tx, int ty) {
  return kTileBase + kind * uint64_t{1000000} + static_cast<uint64_t>(ty) * 1000 +
         static_cast<uint64_t>(tx);
}

uint64_t HashOf(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string LockFileName(dev_t dev, ino_t ino) {
  struct stat st {};
  const char* base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  char name[128];
  std::snprintf(name, sizeof name, "%s/kyte-terrain-%llx-%llx.lock", base,
                static_cast<unsigned long long>(dev), static_cast<unsigned long long>(ino));
  return name;
}

// Whether `fd` is the lock file that the directory's name leads to now.
bool Live(int fd, dev_t dev, ino_t ino) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && open.st_nlink > 0 &&
         ::stat(LockFileName(dev, ino).c_str(), &named) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

bool Lock(int fd, uint64_t offset, uint64_t length, bool exclusive, bool wait) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

RunLocks::~RunLocks() {
  // The last run to let go of a directory's lock file removes it; a run that opened it in the
  // meantime finds it gone once it holds its lock, and starts again with a new one.
  for (const auto& [dir, fd] : lock_files_) {
    if (fd < 0) continue;
    struct flock all {};
    all.l_type = F_WRLCK;
    all.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &all) == 0 && Live(fd, dir.first, dir.second))
      ::unlink(LockFileName(dir.first, dir.second).c_str());
    ::close(fd);
  }
}

void RunLocks::TileRow(unsigned kind, int ty, int tx0, int tx1, bool exclusive) {
  if (!here_known_) here_known_ = ::stat(".", &here_) == 0;
  tx0 = std::max(tx0, 0);
  tx1 = std::min(tx1, 999);
  if (!here_known_ || kind >= 16 || ty < 0 || ty >= 1000 || tx0 > tx1) return;
  Wanted& wanted = wanted_[{here_.st_dev, here_.st_ino, TileOffset(kind, tx0, ty)}];
  wanted.length = std::max<uint64_t>(wanted.length, static_cast<uint64_t>(tx1 - tx0) + 1);
  wanted.exclusive = wanted.exclusive || exclusive;
}

void RunLocks::File(const std::string& path, bool exclusive) {
  struct stat st {};
  if (::stat(DirectoryOf(path).c_str(), &st) != 0)
    return;  // the run reports it when it opens the file
  const std::string base = std::filesystem::path(path).filename().string();
  Wanted& wanted = wanted_[{st.st_dev, st.st_ino, kNamedBase + HashOf(base) % kNamedSpan}];
  wanted.exclusive = wanted.exclusive || exclusive;
  if (wanted.name.empty()) wanted.name = path;
}

int RunLocks::LockFileOf(dev_t dev, ino_t ino) {
  const auto found = lock_files_.find({dev, ino});
  if (found != lock_files_.end()) return found->second;
  const std::string name = LockFileName(dev, ino);
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // Another user's run may read the same database: the file is everyone's.
  if (fd >= 0) ::fchmod(fd, 0666);
  if (fd < 0) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  lock_files_[{dev, ino}] = fd;
  return fd;
}

void RunLocks::Take() {
  std::set<Key> announced;
  for (bool again = true; again;) {
    again = false;
    for (const auto& [key, wanted] : wanted_) {
      const int fd = LockFileOf(key.dev, key.ino);
      if (fd < 0) continue;
      if (!Lock(fd, key.offset, wanted.length, wanted.exclusive, false)) {
        if (errno != EAGAIN && errno != EACCES) continue;  // a lock file only for reading
        if (announced.insert(key).second) Announce(fd, key, wanted);
        Lock(fd, key.offset, wanted.length, wanted.exclusive, true);
      }
      if (!Live(fd, key.dev, key.ino)) {
        // Removed by a run that ended before this one held a lock in it: all over again.
        for (const auto& [dir, open] : lock_files_)
          if (open >= 0) ::close(open);
        lock_files_.clear();
        again = true;
        break;
      }
    }
  }
}

void RunLocks::Announce(int fd, const Key& key, const Wanted& wanted) const {
  std::string name = wanted.name;
  if (name.empty() && key.offset < kNamedBase) {
    // The first tile of the row that another run holds.
    struct flock held {};
    held.l_type = wanted.exclusive ? F_WRLCK : F_RDLCK;
    held.l_whence = SEEK_SET;
    held.l_start = static_cast<off_t>(key.offset);
    held.l_len = static_cast<off_t>(wanted.length);
    uint64_t first = key.offset;
    if (::fcntl(fd, F_OFD_GETLK, &held) == 0 && held.l_type != F_UNLCK)
      first = std::max(first, static_cast<uint64_t>(held.l_start));
    const uint64_t tile = first - kTileBase;
    name = tile_name_(static_cast<unsigned>(tile / 1000000), static_cast<int>(tile % 1000),
                      static_cast<int>(tile / 1000 % 1000));
  }
  std::fprintf(stderr, "%s: waiting for '%s', which another run is using\n", program_,
               PrintableText(name).c_str());
  std::fflush(stderr);
}
