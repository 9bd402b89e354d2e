#include "tilefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runjournal.h"
#include "support/FaultCountdown.h"
#include "tilefile_test_hook.h"
#include "trn_error.h"

namespace {

constexpr mode_t kCreateMode = 0644;
constexpr mode_t kReplaceMode = 0666;

// ---------------------------------------------------------------------------------------------
// The test hook's faults

constexpr size_t kCalls = static_cast<size_t>(tilefile_test::Call::kClose) + 1;
constinit FaultTable<tilefile_test::Call, kCalls, int> g_faults;
bool g_faults_active = false;

// True when this call of `call` is to fail; errno then holds the fault's error.
bool Injected(tilefile_test::Call call) {
  int error = 0;
  if (!g_faults_active || !g_faults.Falls(call, error)) return false;
  errno = error;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The system calls

int FlagsOf(TileFile::Access access) {
  switch (access) {
    case TileFile::Access::kRead:
      return O_RDONLY;
    case TileFile::Access::kReadWrite:
      return O_RDWR;
    case TileFile::Access::kCreate:
      return O_RDWR | O_CREAT;
    case TileFile::Access::kReplace:
      return O_WRONLY | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

mode_t ModeOf(TileFile::Access access) {
  return access == TileFile::Access::kReplace ? kReplaceMode : kCreateMode;
}

int SystemOpen(const std::string& name, int flags, mode_t mode) {
  if (Injected(tilefile_test::Call::kOpen)) return -1;
  return ::open(name.c_str(), flags, mode);
}

// Whether anything lies under `name`, or might: only a name that leads nowhere is missing.
bool Exists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 || errno != ENOENT;
}

std::FILE* SystemTemporary() {
  if (Injected(tilefile_test::Call::kOpen)) return nullptr;
  return std::tmpfile();
}

bool RawRead(int fd, uint8_t* data, uint64_t size, uint64_t offset) {
  // A read of a file stops short only at its end, or where the system caps one read.
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  std::memset(data + done, 0, size - done);
  return true;
}

bool SystemRead(int fd, uint8_t* data, uint64_t size, uint64_t offset) {
  if (Injected(tilefile_test::Call::kRead)) return false;
  return RawRead(fd, data, size, offset);
}

bool SystemWrite(int fd, const uint8_t* data, uint64_t size, uint64_t offset) {
  if (Injected(tilefile_test::Call::kWrite)) return false;
  // A write stops short only when the file can take no more; the next one then says why.
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Closes the temporary file when there is one, else the descriptor, and the old file of a stage.
int SystemClose(int fd, std::FILE* temp, int old_fd) {
  if (old_fd >= 0) ::close(old_fd);
  const int result = temp != nullptr ? std::fclose(temp) : ::close(fd);
  if (Injected(tilefile_test::Call::kClose)) return -1;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TileFile

TileFile::TileFile(TileFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_(std::exchange(other.temp_, nullptr)),
      name_(std::move(other.name_)),
      old_fd_(std::exchange(other.old_fd_, -1)),
      staged_(std::exchange(other.staged_, nullptr)) {}

TileFile& TileFile::operator=(TileFile&& other) noexcept {
  if (this != &other) {
    if (is_open()) TryClose();
    fd_ = std::exchange(other.fd_, -1);
    temp_ = std::exchange(other.temp_, nullptr);
    name_ = std::move(other.name_);
    old_fd_ = std::exchange(other.old_fd_, -1);
    staged_ = std::exchange(other.staged_, nullptr);
  }
  return *this;
}

TileFile::~TileFile() {
  if (is_open()) TryClose();
}

TileFile TileFile::Open(const std::string& name, Access access) {
  TileFile file;
  file.name_ = name;
  file.OpenAs(access);
  return file;
}

bool TileFile::OpenAs(Access access) {
  RunJournal* run = ActiveRun();
  StagedFile* staged = run != nullptr ? run->Find(name_) : nullptr;
  if (run == nullptr || (staged == nullptr && access == Access::kRead) ||
      (staged != nullptr && staged->in_place)) {
    fd_ = SystemOpen(name_, FlagsOf(access), ModeOf(access));
    return fd_ >= 0;
  }
  if (Injected(tilefile_test::Call::kOpen)) return false;
  if (access == Access::kReadWrite && (staged == nullptr || !staged->exists)) {
    // Only a file that is there opens without being created: staged when it is (looked up, not
    // opened, which a pipe under the name would hold up).
    struct stat st {};
    if (staged == nullptr && ::stat(name_.c_str(), &st) != 0) return false;
    if (staged != nullptr) {
      errno = ENOENT;
      return false;
    }
  }
  if (access == Access::kRead) {
    if (!staged->exists) {
      errno = ENOENT;
      return false;
    }
  } else {
    bool direct = false;
    staged = run->Stage(name_, access == Access::kReplace, false, ModeOf(access), direct);
    if (direct) {
      fd_ = ::open(name_.c_str(), FlagsOf(access), ModeOf(access));
      return fd_ >= 0;
    }
    if (staged == nullptr) return false;
  }
  fd_ = ::open(staged->stage.c_str(), access == Access::kRead ? O_RDONLY : O_RDWR);
  if (fd_ < 0) return false;
  if (!staged->filled) {
    old_fd_ = ::open(staged->target.c_str(), O_RDONLY);
    if (old_fd_ < 0) {
      const int error = errno;
      ::close(std::exchange(fd_, -1));
      errno = error;
      return false;
    }
  }
  staged_ = staged;
  return true;
}

bool TileFile::PrepareWrite(uint64_t size, uint64_t offset) {
  if (staged_ == nullptr) return true;
  staged_->written = true;
  if (staged_->filled) return true;
  // Writes that follow on from the start leave nothing of the old content to keep where they
  // reach; one past a gap takes the rest of the old content first.
  if (offset <= staged_->prefix) {
    staged_->prefix = std::max(staged_->prefix, offset + size);
    if (staged_->prefix >= staged_->old_size) staged_->filled = true;
    return true;
  }
  return ActiveRun() != nullptr && ActiveRun()->Fill(*staged_);
}

int TileFile::Remove(const std::string& name) {
  if (RunJournal* run = ActiveRun()) return run->Remove(name);
  return std::remove(name.c_str());
}

std::FILE* TileFile::ToStream(const char* mode) {
  if (fd_ < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd_, mode);
  if (stream == nullptr) return nullptr;
  if (old_fd_ >= 0) ::close(std::exchange(old_fd_, -1));
  fd_ = -1;
  staged_ = nullptr;
  return stream;
}

bool TileFile::OpenWithLine(Access access, const char* line) {
  if (!OpenAs(access)) return false;
  std::printf(line, name_.c_str());
  return true;
}

TileFile TileFile::OpenOutput(const char* module, const std::string& name) {
  TileFile file;
  file.name_ = name;
  if (file.OpenWithLine(Access::kReadWrite, "%-11s opened  RW\n")) return file;
  if (file.OpenWithLine(Access::kCreate, "%-11s created RW\n")) return file;
  trn_fail(module, kErrorOpen, name.c_str());
  return file;
}

TileFile TileFile::OpenInput(const char* module, const std::string& name, bool announce_zeroes) {
  TileFile file;
  file.name_ = name;
  if (file.OpenWithLine(Access::kRead, "%-11s opened  RO\n")) return file;
  // Only a tile that is not there reads as zeroes: one that cannot be opened would draw or
  // shade zeroes where the database holds heights.
  if (const int error = errno; Exists(name)) {
    errno = error;
    trn_fail(module, kErrorOpen, name.c_str());
    return file;
  }
  file.temp_ = SystemTemporary();
  if (file.temp_ == nullptr) {
    trn_fail(module, kErrorOpen, "tmpfile()");
    return file;
  }
  file.fd_ = fileno(file.temp_);
  if (announce_zeroes) std::printf("%-11s opened  RO  (as zeroes)\n", name.c_str());
  return file;
}

TileFile TileFile::OpenGrid(const char* module, const std::string& name) {
  TileFile file;
  file.name_ = name;
  if (file.OpenWithLine(Access::kRead, "%-11s opened  RO\n")) return file;
  trn_fail(module, kErrorOpen, name.c_str());
  return file;
}

bool TileFile::TryReadAt(uint8_t* data, uint64_t size, uint64_t offset) {
  if (staged_ == nullptr || staged_->filled || old_fd_ < 0)
    return SystemRead(fd_, data, size, offset);
  // The stage holds what the run wrote from the start on, the old file the rest.
  if (Injected(tilefile_test::Call::kRead)) return false;
  const uint64_t staged = offset < staged_->prefix ? std::min(size, staged_->prefix - offset) : 0;
  return RawRead(fd_, data, staged, offset) &&
         RawRead(old_fd_, data + staged, size - staged, offset + staged);
}

bool TileFile::TryWriteAt(const uint8_t* data, uint64_t size, uint64_t offset) {
  if (!PrepareWrite(size, offset)) return false;
  return SystemWrite(fd_, data, size, offset);
}

int TileFile::TryClose() {
  const int result = SystemClose(fd_, temp_, old_fd_);
  temp_ = nullptr;
  fd_ = -1;
  old_fd_ = -1;
  staged_ = nullptr;
  return result;
}

bool TileFile::ReadAt(const char* module, uint8_t* data, uint64_t size, uint64_t offset) {
  if (TryReadAt(data, size, offset)) return true;
  trn_fail(module, kErrorRead, name_.c_str());
  return false;
}

bool TileFile::WriteAt(const char* module, const uint8_t* data, uint64_t size, uint64_t offset) {
  if (TryWriteAt(data, size, offset)) return true;
  trn_fail(module, kErrorWrite, name_.c_str());
  return false;
}

int TileFile::Close(const char* module) {
  if (TryClose() != 0) return trn_fail(module, kErrorClose, name_.c_str());
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The test hook

namespace tilefile_test {

ScopedFaults::ScopedFaults() {
  g_faults.Clear();
  g_faults_active = true;
}

ScopedFaults::~ScopedFaults() {
  g_faults_active = false;
  g_faults.Clear();
}

void ScopedFaults::Fail(Call call, int error, int skip, int times) {
  g_faults.Fail(call, error, skip, times);
}

int ScopedFaults::Injected() const { return g_faults.Failed(); }

}  // namespace tilefile_test
