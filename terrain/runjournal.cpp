#include "runjournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <vector>

#include "filepaths.h"
#include "support/PrintableText.h"

namespace {

// A run's journal is "<prefix><run>" in the current directory: ".kyte-run-" while the run goes,
// renamed to ".kyte-done-" when it commits. A stage in the current directory is named for its
// file, ".kyte-stage-<run>-<file name>"; any other stage, ".kyte-new-<run>-<n>", has a line
// "S <stage>\t<file>" in the journal before it is made, and a file the run removes has a line
// "D <file>" at the commit. So a run whose files lie in the current directory writes no byte of
// journal: the names say it all, and the disk needs no room beyond the stages.
constexpr const char* kRunPrefix = ".kyte-run-";
constexpr const char* kDonePrefix = ".kyte-done-";
constexpr const char* kStagePrefix = ".kyte-stage-";
constexpr const char* kNewPrefix = ".kyte-new-";
constexpr size_t kNameMax = 255;
constexpr int kLinkHops = 40;

// Paths in the journal are written with backslash, tab and newline escaped.
std::string Escaped(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? path : (cwd / path).string();
}

// The file that `name` leads to, every link followed, whether it exists or not: false with
// errno ELOOP when links lead in a circle.
bool Resolve(const std::string& name, std::string& target) {
  std::string path = name;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = Absolute(path);
      return true;
    }
    std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return false;
    const std::string to(link.data(), static_cast<size_t>(n));
    const std::string dir = DirectoryOf(path);
    path = (!to.empty() && to[0] == '/') || dir == "." ? to : dir + "/" + to;
  }
  errno = ELOOP;
  return false;
}

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool LockByte(int fd, off_t offset, bool wait) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// What a signal handler removes: the paths are changed only with the signals blocked.

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::vector<std::string>* g_cleanup = nullptr;
struct sigaction g_old_actions[std::size(kStopSignals)];
bool g_handlers_installed = false;

class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kStopSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockedSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t old_;
};

extern "C" void UndoAndStop(int signal) {
  if (g_cleanup != nullptr)
    for (const std::string& path : *g_cleanup) ::unlink(path.c_str());
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

void InstallHandlers(std::vector<std::string>* cleanup) {
  const BlockedSignals blocked;
  g_cleanup = cleanup;
  struct sigaction action {};
  action.sa_handler = UndoAndStop;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], nullptr, &g_old_actions[i]);
    // A signal that the program was started to ignore stays ignored.
    if (g_old_actions[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &action, nullptr);
  }
  g_handlers_installed = true;
}

void RemoveHandlers() {
  const BlockedSignals blocked;
  if (g_handlers_installed)
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      ::sigaction(kStopSignals[i], &g_old_actions[i], nullptr);
  g_handlers_installed = false;
  g_cleanup = nullptr;
}

std::unique_ptr<RunJournal> g_active;

// ---------------------------------------------------------------------------------------------
// Playing a journal back

// What a dead run left: its stages with their files, the files it removed, whether it committed.
struct CutRun {
  std::vector<std::pair<std::string, std::string>> stages;  // stage, file
  std::vector<std::string> removals;
  bool committed = false;
};

void ReadJournalLines(int fd, CutRun& run) {
  std::string text;
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.starts_with("D ")) {
      run.removals.push_back(Unescaped(line.substr(2)));
    } else if (line.starts_with("S ")) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos)
        run.stages.emplace_back(Unescaped(line.substr(2, tab - 2)),
                                Unescaped(line.substr(tab + 1)));
    }
  }
}

// Replaces each file by its stage (a stage already renamed is gone) and removes the removed ones
// when the run committed, else removes the stages. Playing it twice does what once does.
bool PlayBack(const CutRun& run, std::string& failed, bool flush) {
  std::set<std::string> dirs;
  for (const auto& [stage, target] : run.stages) {
    const int result =
        run.committed ? ::rename(stage.c_str(), target.c_str()) : ::unlink(stage.c_str());
    if (result != 0 && errno != ENOENT) {
      failed = target;
      return false;
    }
    dirs.insert(DirectoryOf(target));
  }
  if (run.committed) {
    for (const std::string& target : run.removals) {
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        failed = target;
        return false;
      }
      dirs.insert(DirectoryOf(target));
    }
  }
  if (flush)
    for (const std::string& dir : dirs) SyncDirectory(dir);
  return true;
}

std::string RunIdOf(const std::string& journal) {
  const std::string base = std::filesystem::path(journal).filename().string();
  return base.substr(base.starts_with(kRunPrefix) ? std::strlen(kRunPrefix)
                                                  : std::strlen(kDonePrefix));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The run

struct RunJournal::Impl {
  const char* program;
  std::unique_ptr<RunLocks> locks;
  std::deque<StagedFile> files;  // a file stays where it is when another is added
  std::string id;                // "<pid>.<n>", unique among the journals of the directory
  std::string journal;           // its path, empty until the first stage
  std::string dir;               // the directory that holds the journal
  int journal_fd = -1;
  int next_stage = 0;
  std::vector<std::string> cleanup;  // what a signal removes: the stages and the journal
  bool ended = false;

  // Removes the journal: the run's stages are gone, or in place.
  void End() {
    if (journal_fd >= 0) {
      ::unlink(journal.c_str());
      ::close(journal_fd);
      journal_fd = -1;
    }
    cleanup.clear();
    ended = true;
  }
};

RunJournal* ActiveRun() { return g_active.get(); }

void StartRun(const char* program, std::unique_ptr<RunLocks> locks) {
  g_active.reset();
  g_active = std::make_unique<RunJournal>(program, std::move(locks));
}

int FinishRun(int status) {
  if (!g_active) return status;
  const bool committed = status == 0 && g_active->Commit();
  if (status != 0) g_active->Undo();
  g_active.reset();
  return status != 0 ? status : (committed ? 0 : -1);
}

void AbandonRun() {
  if (!g_active) return;
  g_active->Undo();
  g_active.reset();
}

bool ResolveLinks(const std::string& name, std::string& target) { return Resolve(name, target); }

RunJournal::RunJournal(const char* program, std::unique_ptr<RunLocks> locks)
    : impl_(std::make_unique<Impl>()) {
  impl_->program = program;
  impl_->locks = std::move(locks);
  InstallHandlers(&impl_->cleanup);
}

RunJournal::~RunJournal() {
  Undo();
  RemoveHandlers();
}

StagedFile* RunJournal::Find(const std::string& name) {
  std::string target;
  if (!Resolve(name, target)) return nullptr;
  for (StagedFile& file : impl_->files)
    if (file.name == name || file.target == target) return &file;
  return nullptr;
}

bool RunJournal::OpenJournal(const std::string& beside) {
  Impl& run = *impl_;
  if (run.journal_fd >= 0) return true;
  // In the current directory, where the next run looks; a run that writes nothing there (a
  // picture of a database on a read-only disk) keeps it beside its file.
  std::string dir = ".";
  for (int n = 0; n < 1000; ++n) {
    const std::string id = std::to_string(::getpid()) + "." + std::to_string(n);
    const std::string name = Absolute(dir + "/" + kRunPrefix + id);
    const std::string done = Absolute(dir + "/" + kDonePrefix + id);
    if (::access(done.c_str(), F_OK) == 0) continue;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0 && dir == "." && (errno == EROFS || errno == EACCES) && beside != ".") {
      dir = beside;
      n = -1;
      continue;
    }
    if (fd < 0) return false;
    {
      const BlockedSignals blocked;
      run.cleanup.push_back(name);
    }
    // Held while the run lives: the next run knows a dead run's journal by it.
    LockByte(fd, 0, false);
    run.id = id;
    run.journal = name;
    run.dir = dir;
    run.journal_fd = fd;
    return true;
  }
  errno = EEXIST;
  return false;
}

bool RunJournal::Record(const std::string& line) {
  const std::string text = line + "\n";
  const char* data = text.data();
  size_t size = text.size();
  while (size > 0) {
    const ssize_t n = ::write(impl_->journal_fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// A file whose directory the run may not write to, though it may write the file, is written in
// place, as it could only be: null with `direct` true. Null otherwise, errno telling why.
StagedFile* InPlace(StagedFile& file, bool& direct) {
  direct = !file.staged && (errno == EACCES || errno == EPERM);
  file.in_place = direct;
  return nullptr;
}

}  // namespace

StagedFile* RunJournal::Stage(const std::string& name, bool truncate, bool scratch, mode_t mode,
                              bool& direct) {
  direct = false;
  StagedFile* file = Find(name);
  if (file == nullptr) {
    StagedFile added;
    added.name = name;
    if (!Resolve(name, added.target)) return nullptr;
    struct stat st {};
    if (!scratch && ::stat(added.target.c_str(), &st) == 0) {
      // What cannot be replaced by a rename, or would lose its other names, is written as it is.
      if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
        direct = true;
        return nullptr;
      }
      if (::access(added.target.c_str(), W_OK) != 0) return nullptr;
      added.existed = true;
      added.exists = true;
      added.old_size = static_cast<uint64_t>(st.st_size);
    } else if (scratch) {
      added.existed = ::lstat(added.target.c_str(), &st) == 0;
    }
    added.scratch = scratch;
    impl_->files.push_back(std::move(added));
    file = &impl_->files.back();
  }
  if (file->in_place) {
    direct = true;
    return nullptr;
  }
  if (truncate || scratch || file->removed) file->written = true;
  if (file->staged) {
    if ((truncate || scratch) && ::truncate(file->stage.c_str(), 0) != 0) return nullptr;
    if (truncate || scratch) file->filled = true;
    file->exists = true;
    return file;
  }
  const std::string dir = DirectoryOf(file->target);
  if (!OpenJournal(dir)) return InPlace(*file, direct);
  const std::string base = std::filesystem::path(file->target).filename().string();
  const bool named = SameDirectory(impl_->dir, dir) &&
                     std::strlen(kStagePrefix) + impl_->id.size() + 1 + base.size() <= kNameMax;
  for (;;) {
    const std::string stage =
        named ? dir + "/" + kStagePrefix + impl_->id + "-" + base
              : dir + "/" + kNewPrefix + impl_->id + "-" + std::to_string(impl_->next_stage++);
    if (!named && !Record("S " + Escaped(stage) + "\t" + Escaped(file->target))) return nullptr;
    const int fd = ::open(stage.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          file->existed && !scratch ? 0600 : mode);
    if (fd < 0 && errno == EEXIST && !named) continue;
    if (fd < 0) return InPlace(*file, direct);
    {
      const BlockedSignals blocked;
      impl_->cleanup.push_back(stage);
    }
    if (file->existed && !scratch) {
      struct stat st {};
      if (::stat(file->target.c_str(), &st) == 0) {
        // Another user's file stays theirs where the system lets it.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
        ::fchmod(fd, st.st_mode & 07777);
      }
    }
    ::close(fd);
    file->stage = stage;
    file->staged = true;
    break;
  }
  if (!file->existed || file->removed || truncate || scratch) file->filled = true;
  file->exists = true;
  return file;
}

bool RunJournal::Fill(StagedFile& file) {
  if (file.filled) return true;
  const int from = ::open(file.target.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  const int to = ::open(file.stage.c_str(), O_WRONLY | O_CLOEXEC);
  bool copied = to >= 0;
  off_t in = static_cast<off_t>(file.prefix), out = in;
  while (copied) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t{1} << 30, 0);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) copied = false;
  }
  const int error = errno;
  ::close(from);
  if (to >= 0) ::close(to);
  errno = error;
  if (copied) file.filled = true;
  return copied;
}

int RunJournal::Remove(const std::string& name) {
  StagedFile* file = Find(name);
  if (file == nullptr) {
    StagedFile added;
    added.name = name;
    if (!Resolve(name, added.target)) return -1;
    struct stat st {};
    if (::lstat(added.target.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    added.existed = true;
    impl_->files.push_back(std::move(added));
    file = &impl_->files.back();
  } else if (file->in_place) {
    return std::remove(name.c_str());
  } else if (!file->exists) {
    errno = ENOENT;
    return -1;
  }
  if (file->staged) {
    ::unlink(file->stage.c_str());
    file->staged = false;
  }
  file->exists = false;
  file->removed = true;
  file->filled = true;
  file->written = false;
  return 0;
}

bool RunJournal::Commit() {
  Impl& run = *impl_;
  if (run.ended) return true;
  const BlockedSignals blocked;
  CutRun commit;
  commit.committed = true;
  std::vector<std::string> scratch_left, unused;
  std::string failed;
  bool ok = true;
  for (StagedFile& file : run.files) {
    if (file.scratch) {
      if (file.existed) scratch_left.push_back(file.target);
      if (file.staged) unused.push_back(file.stage);
    } else if (file.staged && (file.written || !file.existed)) {
      // The old content past what the run wrote from the start on.
      if (ok && !Fill(file)) {
        ok = false;
        failed = file.target;
      }
      commit.stages.emplace_back(file.stage, file.target);
    } else if (file.staged) {
      unused.push_back(file.stage);
    } else if (file.removed && file.existed) {
      commit.removals.push_back(file.target);
    }
  }
  if (ok && (!commit.stages.empty() || !commit.removals.empty())) {
    // The journal's new name, given before the first file is replaced, says that the run
    // committed. Nothing is flushed: flushing each new file and the directory made a run of
    // tintshade take twice as long again, and a file system that journals its names keeps the
    // renames in their order (ext4 also writes a file's new content before a rename over the
    // old one takes effect).
    for (const std::string& target : commit.removals) ok = ok && Record("D " + Escaped(target));
    const std::string done = Absolute(run.dir + "/" + kDonePrefix + run.id);
    if (ok && ::rename(run.journal.c_str(), done.c_str()) != 0) {
      ok = false;
      failed = run.journal;
    }
    if (ok) {
      run.cleanup.clear();
      run.journal = done;
      if (!PlayBack(commit, failed, false)) {
        // Past the commit: the next run finishes what this one could not.
        std::fprintf(stderr, "%s: cannot replace '%s' at the end of the run: %s\n", run.program,
                     PrintableText(failed).c_str(), std::strerror(errno));
        ::close(run.journal_fd);
        run.journal_fd = -1;
        run.ended = true;
        return false;
      }
    }
  }
  if (!ok) {
    std::fprintf(stderr, "%s: cannot keep the changes of the run ('%s'): %s\n", run.program,
                 PrintableText(failed).c_str(), std::strerror(errno));
    Undo();
    return false;
  }
  for (const std::string& target : scratch_left) ::unlink(target.c_str());
  for (const std::string& stage : unused) ::unlink(stage.c_str());
  run.End();
  return true;
}

void RunJournal::Undo() {
  Impl& run = *impl_;
  if (run.ended) return;
  const BlockedSignals blocked;
  for (const StagedFile& file : run.files)
    if (file.staged) ::unlink(file.stage.c_str());
  run.End();
}

// ---------------------------------------------------------------------------------------------
// The runs cut short

bool RecoverCutRuns(const char* program) {
  std::vector<std::string> journals, entries;
  {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), ::closedir);
    if (!dir) return true;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name.starts_with(kRunPrefix) || name.starts_with(kDonePrefix))
        journals.emplace_back(name);
      else if (name.starts_with(kStagePrefix))
        entries.emplace_back(name);
    }
  }
  for (const std::string& name : journals) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      std::fprintf(stderr, "%s: cannot play back '%s', left by a run cut short: %s\n", program,
                   PrintableText(name).c_str(), std::strerror(errno));
      return false;
    }
    // Byte 1 is held by whoever plays a journal back, which never waits while it does; byte 0
    // by the run that owns it, while it lives.
    if (!LockByte(fd, 1, false)) {
      std::fprintf(stderr, "%s: waiting for '%s', which another run is playing back\n", program,
                   PrintableText(name).c_str());
      std::fflush(stderr);
      LockByte(fd, 1, true);
    }
    struct stat st {};
    const bool dead = LockByte(fd, 0, false);
    if (!dead || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    CutRun cut;
    cut.committed = name.starts_with(kDonePrefix);
    const std::string prefix = std::string(kStagePrefix) + RunIdOf(name) + "-";
    for (const std::string& entry : entries)
      if (entry.starts_with(prefix))
        cut.stages.emplace_back(Absolute(entry), Absolute(entry.substr(prefix.size())));
    ReadJournalLines(fd, cut);
    std::string failed;
    const bool played = PlayBack(cut, failed, true) && ::unlink(name.c_str()) == 0;
    const int error = errno;
    ::close(fd);
    if (!played) {
      std::fprintf(stderr, "%s: cannot play back '%s', left by a run cut short ('%s'): %s\n",
                   program, PrintableText(name).c_str(),
                   PrintableText(failed.empty() ? name : failed).c_str(), std::strerror(error));
      return false;
    }
    std::fprintf(stderr,
                 cut.committed
                     ? "%s: a run cut short while it replaced its files has been completed\n"
                     : "%s: a run cut short has been undone: its files are as before it\n",
                 program);
  }
  return true;
}
