// Every program of the toolkit started with standard input, output or error closed: what it
// writes there never lands in a file of its run (a tile, a lock file, the shared view), and its
// socket never takes the place of a standard descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/Files.h"
#include "testsupport/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kyte::testsupport::ReadFile;
using kyte::testsupport::TempDir;

struct Program {
  const char* name;
  std::vector<std::string> argv;
  std::function<void(const fs::path& dir)> setUp;  // the files the run needs
  bool runsLong;  // a network program's 100 seconds: looked at while it runs, then ended
};

void CopyInto(const fs::path& dir, const char* file) {
  fs::copy_file(file, dir / fs::path(file).filename());
}

// gridforge's database of the bundled grid, for the programs that work on one.
void ForgeDatabase(const fs::path& dir) {
  CopyInto(dir, BUNDLED_GRID);
  const std::string command = "cd '" + dir.string() + "' && " GRIDFORGE_PATH " " +
                              fs::path(BUNDLED_GRID).filename().string() +
                              " 48 49 -124 -123 46 30 14.5 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

const std::string kGrid = fs::path(BUNDLED_GRID).filename();
const std::string kDem = fs::path(SMALL_DEM).filename();
const std::string kCtg = fs::path(SMALL_CTG).filename();

const Program kPrograms[] = {
    {"gridforge",
     {GRIDFORGE_PATH, kGrid, "48", "49", "-124", "-123", "46", "30", "14.5"},
     [](const fs::path& dir) { CopyInto(dir, BUNDLED_GRID); },
     false},
    {"demimport",
     {DEMIMPORT_PATH, kDem},
     [](const fs::path& dir) { CopyInto(dir, SMALL_DEM); },
     false},
    {"landimport",
     {LANDIMPORT_PATH, kCtg, "0", "0", "0", "1", "1"},
     [](const fs::path& dir) { CopyInto(dir, SMALL_CTG); },
     false},
    {"tintshade", {TINTSHADE_PATH, "-124", "-123", "48", "49", "1"}, ForgeDatabase, false},
    {"tileprint", {TILEPRINT_PATH, "-124", "-123", "48", "49", "region.bmp"}, ForgeDatabase, false},
    {"sfunhost",
     {SFUNHOST_PATH, COBRIDGE_PATH, "-p", "3", "-p", "25", "-p", "4", "-p", "16", "-p", "0", "-s",
      "200"},
     [](const fs::path&) {},
     false},
    {"simhost",
     {SIMHOST_PATH, AIRHOST_PATH, "-r", "0", "-n", "20", "-u", "0.5"},
     [](const fs::path&) {},
     false},
    {"netwatch", {NETWATCH_PATH}, [](const fs::path&) {}, true},
    {"dronefleet", {DRONEFLEET_PATH}, [](const fs::path&) {}, true},
    {"dronesolo", {DRONESOLO_PATH}, [](const fs::path&) {}, true},
};

// Starts `argv` in `dir` with its output and errors in `out` and `err` and its input from
// /dev/null, descriptor `closed` (or none: -1) closed, and the shared-memory channels' named
// objects in `dir`/objects.
pid_t Start(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& out,
            const fs::path& err, int closed) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (closed >= 0) posix_spawn_file_actions_addclose(&actions, closed);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string objects = (dir / "objects").string();
  setenv("KYTE_OBJECT_NAMESPACE", objects.c_str(), 1);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The lines a run printed that are long enough to be told apart from a file's own bytes.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() >= 8) lines.push_back(line);
  }
  return lines;
}

// Where descriptor `fd` of process `pid` leads.
std::string Target(pid_t pid, int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
}

bool HoldsSocket(pid_t pid) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable).string().starts_with("socket:")) return true;
  }
  return false;
}

TEST(StandardDescriptors, AClosedOneTakesNoFileOfTheRun) {
  for (const Program& program : kPrograms) {
    // What the program prints with every descriptor open.
    std::vector<std::string> printed;
    if (!program.runsLong) {
      const TempDir reference("stdfds-reference");
      program.setUp(reference.path());
      const pid_t pid =
          Start(program.argv, reference.path(), reference / "..out", reference / "..err", -1);
      ASSERT_GT(pid, 0) << program.name;
      WaitFor(pid);
      printed = Lines(ReadFile(reference / "..out") + ReadFile(reference / "..err"));
      ASSERT_FALSE(printed.empty()) << program.name;
    }
    for (int closed : {0, 1, 2}) {
      SCOPED_TRACE(std::string(program.name) + " with descriptor " + std::to_string(closed) +
                   " closed");
      const TempDir run("stdfds-run");
      const TempDir output("stdfds-output");  // the open ones' files, outside the run's
      program.setUp(run.path());
      const pid_t pid = Start(program.argv, run.path(), output / "out", output / "err", closed);
      ASSERT_GT(pid, 0);
      if (program.runsLong) {
        // Once its socket is open, the descriptor is still not its socket.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HoldsSocket(pid) && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(HoldsSocket(pid));
        EXPECT_EQ(Target(pid, closed), "/dev/null");
        ::kill(pid, SIGKILL);
        WaitFor(pid);
        continue;
      }
      const int status = WaitFor(pid);
      EXPECT_LT(status, 128);  // no crash
      for (const auto& entry : fs::recursive_directory_iterator(run.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = ReadFile(entry.path());
        const auto found = std::find_if(printed.begin(), printed.end(), [&](const auto& line) {
          return bytes.find(line) != std::string::npos;
        });
        EXPECT_EQ(found, printed.end()) << entry.path() << " holds the line '" << *found << "'";
      }
    }
  }
}

}  // namespace
