// Runs that meet in one directory and runs cut short: every run changes the database as a whole
// or not at all. Real processes are paused, killed or stopped by a signal at chosen moments of a
// run (a SIGSTOP first puts the moment where the test wants it), and the directory is compared,
// file by file, with what the runs give one after the other.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_inputs.h"
#include "programs.h"
#include "testsupport/Subprocess.h"
#include "tilefile_test_hook.h"

namespace {

namespace fs = std::filesystem;
using kyte::testsupport::Subprocess;
using Snapshot = std::map<std::string, std::vector<uint8_t>>;
using Command = std::vector<std::string>;

// Every file of `dir` (hidden ones too) with what it holds.
Snapshot Contents(const fs::path& dir) {
  Snapshot files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  return files;
}

// The names in `dir` that a run keeps while it goes: its stages and its journal.
int RunFilesIn(const fs::path& dir, const char* prefix = ".kyte-") {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  return count;
}

// The command's run in `dir`, to its end: its status, 0 for success.
int RunIn(const fs::path& dir, const Command& command, std::string* err = nullptr) {
  Subprocess run(command, dir);
  const int status = run.Wait();
  if (err != nullptr) *err = run.Stderr();
  return status;
}

// Pauses `run` once `moment` holds: false when the run ended before.
bool StopWhen(Subprocess& run, const std::function<bool()>& moment) {
  while (!moment()) {
    if (!run.Drain(0)) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  run.Kill(SIGSTOP);
  return true;
}

class WholeRunsTest : public TerrainInputsTest {
 protected:
  void SetUp() override {
    TerrainInputsTest::SetUp();
    // A database of four tiles and the inputs, which every case starts from.
    fs::create_directory("base");
    for (const char* input : {"g.i16", "d.dem", "l.ctg"})
      fs::copy_file(input, fs::path("base") / input);
    fs::copy_file("g.i16", "base/h.i16");
    ASSERT_EQ(RunIn("base", Program(GRIDFORGE_PATH, kGridforge)), 0);
  }

  static Command Program(const char* path, const std::vector<std::string>& args) {
    Command command = {path};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  // A fresh copy of the database in `dir`.
  static fs::path Fresh(const std::string& dir) {
    fs::remove_all(dir);
    fs::copy("base", dir, fs::copy_options::recursive);
    return dir;
  }

  // What the commands give run one after the other on a fresh copy.
  static Snapshot InTurn(const std::vector<Command>& commands) {
    const fs::path dir = Fresh("in-turn");
    for (const Command& command : commands) EXPECT_EQ(RunIn(dir, command), 0);
    return Contents(dir);
  }
};

const Command kTintshadeWest = {TINTSHADE_PATH, "-124", "-123.5", "48", "49", "1"};
const Command kTintshadeEast = {TINTSHADE_PATH, "-123.5", "-123", "48", "49", "1"};
const Command kTintshadeAll = {TINTSHADE_PATH, "-124", "-123", "48", "49", "1"};
const Command kTileprintAll = {TILEPRINT_PATH, "-124", "-123", "48", "49", "p.bmp"};
// The DEM's tile, 067_148, and its grid file.
const Command kDemimport = {DEMIMPORT_PATH, "d.dem"};
const Command kTintshadeDem = {TINTSHADE_PATH, "-122.7", "-122.1", "36.4", "37.0", "0"};

// The first run is paused once it has written a file; the second starts then. Runs that share a
// file wait, saying so; runs that share none go side by side. Either way the directory ends as
// one order of the two leaves it.
TEST_F(WholeRunsTest, RunsAtTheSameTimeGiveWhatOneOrderGives) {
  const struct {
    const char* what;
    Command first, second;
    bool waits;
  } cases[] = {
      {"tintshade beside tintshade, sharing tiles", kTintshadeWest, kTintshadeEast, true},
      {"tileprint during a tintshade of its region", kTintshadeAll, kTileprintAll, true},
      {"demimport and tintshade over one tile", kDemimport, kTintshadeDem, true},
      {"gridforge over two regions that share no file",
       {GRIDFORGE_PATH, "g.i16", "48", "49", "-124", "-123", "46", "30", "14.5"},
       {GRIDFORGE_PATH, "h.i16", "40", "41", "-100", "-99", "46", "30", "14.5"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot first_then_second = InTurn({c.first, c.second});
    const Snapshot second_then_first = InTurn({c.second, c.first});
    const fs::path dir = Fresh("at-once");
    Subprocess first(c.first, dir);
    ASSERT_TRUE(StopWhen(first, [&] { return RunFilesIn(dir, ".kyte-stage-") > 0; }))
        << "the first run ended before it wrote a file";
    Subprocess second(c.second, dir);
    if (c.waits) {
      // The second run says what it waits for, and waits.
      while (second.Stderr().find("which another run is using\n") == std::string::npos)
        ASSERT_TRUE(second.Drain(10)) << "the second run ended: " << second.Stderr();
      EXPECT_TRUE(second.Drain(200));
      first.Kill(SIGCONT);
    } else {
      EXPECT_EQ(second.Wait(), 0) << second.Stderr();
      EXPECT_EQ(second.Stderr().find("waiting"), std::string::npos) << second.Stderr();
      first.Kill(SIGCONT);
    }
    EXPECT_EQ(first.Wait(), 0) << first.Stderr();
    EXPECT_EQ(second.Wait(), 0) << second.Stderr();
    const Snapshot after = Contents(dir);
    EXPECT_TRUE(after == first_then_second || after == second_then_first);
    EXPECT_EQ(RunFilesIn(dir), 0);
  }
}

// A run killed at any moment before its end leaves its new files beside the old ones; the next
// program in the directory, whatever it is, undoes the run and says so, and the same command
// run again then gives what one run gives.
TEST_F(WholeRunsTest, ARunKilledIsUndoneByTheNextProgram) {
  const Snapshot before = Contents("base");
  const Snapshot after = InTurn({kTintshadeAll});
  for (const int files : {1, 4, 12, 30}) {
    SCOPED_TRACE("killed once it has written " + std::to_string(files) + " files");
    const fs::path dir = Fresh("killed");
    Subprocess run(kTintshadeAll, dir);
    ASSERT_TRUE(StopWhen(run, [&] { return RunFilesIn(dir, ".kyte-stage-") >= files; }));
    run.Kill(SIGKILL);
    run.Kill(SIGCONT);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
    // Whatever lies under a tile's name is a whole tile, the old one.
    for (const auto& [name, bytes] : before)
      EXPECT_EQ(ReadFileBytes((dir / name).string()), bytes) << name;
    std::string err;
    EXPECT_EQ(RunIn(dir, {TILEPRINT_PATH, "-124", "-123.99", "48", "48.01", "../p.bmp"}, &err), 0);
    EXPECT_TRUE(
        err.starts_with("tileprint: a run cut short has been undone: its files are as "
                        "before it\n"))
        << err;
    EXPECT_TRUE(Contents(dir) == before);
    EXPECT_EQ(RunIn(dir, kTintshadeAll, &err), 0);
    EXPECT_EQ(err.find("cut short"), std::string::npos) << err;
    EXPECT_TRUE(Contents(dir) == after);
  }
}

// A run stopped by SIGINT, SIGTERM or SIGHUP removes what it wrote before it ends by the signal.
TEST_F(WholeRunsTest, ARunStoppedByASignalUndoesItself) {
  const Snapshot before = Contents("base");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const fs::path dir = Fresh("stopped");
    Subprocess run(kTintshadeAll, dir);
    ASSERT_TRUE(StopWhen(run, [&] { return RunFilesIn(dir, ".kyte-stage-") >= 5; }));
    run.Kill(signal);
    run.Kill(SIGCONT);
    EXPECT_EQ(run.Wait(), 128 + signal);
    EXPECT_TRUE(Contents(dir) == before);
  }
}

// The journal of a run cut while it replaced its files, and of one cut before: the next program
// completes the first and undoes the second, and a cut during that leaves a journal that the
// program after it plays back in the same way.
TEST_F(WholeRunsTest, AJournalLeftByACutRunIsPlayedBack) {
  const Snapshot before = Contents("base");
  const Snapshot after = InTurn({kTintshadeAll});
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : after)
    if (!before.contains(name) || before.at(name) != bytes) changed.push_back(name);
  ASSERT_GT(changed.size(), 30u);
  const struct {
    const char* journal;
    size_t replaced;  // of the changed files, those that already hold the new content
    const Snapshot& expected;
    const char* line;
  } cases[] = {
      {".kyte-done-1.0", 0, after,
       "a run cut short while it replaced its files has been completed"},
      {".kyte-done-1.0", 17, after,
       "a run cut short while it replaced its files has been completed"},
      {".kyte-run-1.0", 0, before, "a run cut short has been undone: its files are as before it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.journal) + ", " + std::to_string(c.replaced) + " replaced");
    const fs::path dir = Fresh("journal");
    WriteFileBytes((dir / c.journal).string(), {});
    for (size_t i = 0; i < changed.size(); ++i) {
      const std::string& name = changed[i];
      const fs::path where = i < c.replaced ? dir / name : dir / (".kyte-stage-1.0-" + name);
      WriteFileBytes(where.string(), after.at(name));
    }
    std::string err;
    EXPECT_EQ(RunIn(dir, {TILEPRINT_PATH, "-124", "-123.99", "48", "48.01", "../p.bmp"}, &err), 0);
    EXPECT_TRUE(err.starts_with("tileprint: " + std::string(c.line) + "\n")) << err;
    EXPECT_TRUE(Contents(dir) == c.expected);
  }
}

// A write that fails in any phase fails the run, which is undone: the database is as before.
TEST_F(WholeRunsTest, ARunWhoseWriteFailsIsUndone) {
  const Snapshot before = Contents("base");
  for (const int skip : {0, 2, 5, 9, 13}) {
    SCOPED_TRACE("after " + std::to_string(skip) + " writes");
    Fresh("faulty");
    InProcessRun run;
    {
      tilefile_test::ScopedFaults faults;
      faults.Fail(tilefile_test::Call::kWrite, EIO, skip);
      run = RunInProcess(RunTintshade, "faulty", {"tintshade", "-124", "-123", "48", "49", "0"});
      EXPECT_EQ(faults.Injected(), 1);
    }
    EXPECT_EQ(run.status, -1);
    EXPECT_TRUE(Contents("faulty") == before);
  }
  // A file-size limit cuts the first tile the run writes.
  const fs::path dir = Fresh("limited");
  const ProgramRun limited =
      RunProgram("cd limited && trap '' XFSZ; ulimit -f 2048; exec " TINTSHADE_PATH,
                 {"-124", "-123", "48", "49", "1"});
  EXPECT_EQ(limited.status, 255) << limited.err;
  EXPECT_TRUE(Contains(limited.err, "File too large")) << limited.err;
  EXPECT_TRUE(Contents(dir) == before);
}

// A database on a read-only file system stays readable: tileprint draws it, its picture
// elsewhere, as it draws a writable copy.
TEST_F(WholeRunsTest, ADatabaseOnAReadOnlyDiskIsDrawn) {
  const fs::path dir = Fresh("writable");
  ASSERT_EQ(RunIn(dir, {TILEPRINT_PATH, "-124", "-123", "48", "49", "../writable.bmp"}), 0);
  const std::string script =
      "mount -t tmpfs kyte-ro ro && cp base/* ro/ && mount -o remount,ro ro && cd ro && "
      "exec \"$0\" \"$@\"";
  const char* unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -r -m";
  const ProgramRun run =
      RunProgram("mkdir -p ro && " + std::string(unshare) + " --propagation private sh -c '" +
                     script + "' " TILEPRINT_PATH,
                 {"-124", "-123", "48", "49", "../read-only.bmp"});
  if (run.status != 0 && !fs::exists("read-only.bmp") && Contains(run.err, "mount"))
    GTEST_SKIP() << "no private mount namespace here: " << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes("read-only.bmp"), ReadFileBytes("writable.bmp"));
}

}  // namespace
