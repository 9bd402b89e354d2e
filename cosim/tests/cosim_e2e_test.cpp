// The co-simulation end to end: simhost flies a plug-in in one process, sfunhost runs cobridge
// in another, each in a working directory of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filemap.h"
#include "support/ChannelSandbox.h"
#include "testsupport/Files.h"
#include "testsupport/Subprocess.h"

using cosim_test::ChannelSandbox;
using namespace kyte::testsupport;

namespace {

// Values after the ": " of a host's output line; empty for other lines.
std::vector<double> ValuesOf(const std::string& line) {
  std::vector<double> values;
  std::size_t colon = line.find(": ");
  if (colon == std::string::npos) return values;
  std::istringstream in(line.substr(colon + 2));
  for (std::string word; in >> word;) values.push_back(std::strtod(word.c_str(), nullptr));
  return values;
}

std::vector<std::vector<double>> Rows(const std::string& output, const std::string& prefix) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find(prefix) != std::string::npos) rows.push_back(ValuesOf(line));
  }
  return rows;
}

std::string MatlabRow(const std::vector<double>& values) {
  std::ostringstream out;
  out.precision(17);
  out << "[";
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? " " : "") << values[i];
  out << "]";
  return out.str();
}

std::vector<double> FileDoubles(const std::filesystem::path& path, std::size_t count) {
  std::string bytes = ReadFile(path);
  std::vector<double> values(count, std::nan(""));
  if (bytes.size() >= count * sizeof(double)) std::memcpy(values.data(), bytes.data(), count * 8);
  return values;
}

std::unique_ptr<Subprocess> Simhost(const char* plugin, const std::filesystem::path& dir,
                                    const std::string& rate, const std::string& frames,
                                    const std::string& inputs) {
  return std::make_unique<Subprocess>(
      std::vector<std::string>{SIMHOST, plugin, "-r", rate, "-n", frames, "-u", inputs}, dir);
}

std::unique_ptr<Subprocess> Cobridge(const std::vector<const char*>& params,
                                     const std::filesystem::path& dir, const std::string& steps,
                                     const std::string& inputs) {
  std::vector<std::string> argv{SFUNHOST, COBRIDGE};
  for (const char* p : params) {
    argv.push_back("-p");
    argv.push_back(p);
  }
  for (const std::string& a : {std::string("-s"), steps, std::string("-u"), inputs}) {
    argv.push_back(a);
  }
  return std::make_unique<Subprocess>(argv, dir);
}

// One plug-in with its matching cobridge parameters, the values the model sends and what the
// simulator must receive of them.
struct Pairing {
  const char* name;
  const char* plugin;
  std::vector<const char*> params;  // iIDKYTE, iSizeToKYTE, iIDMATLAB, iSizeToMATLAB
  int inputs;                       // of the plug-in
  std::vector<double> model;        // what cobridge sends, iSizeToKYTE values
  std::vector<double> simulator;    // what the plug-in hands the simulator
  std::string ToKyteFile() const { return std::string("SharedFile") + params[0]; }
  std::string ToMatlabFile() const { return std::string("SharedFile") + params[2]; }
  std::size_t ToKyte() const { return model.size(); }
  std::size_t ToMatlab() const { return static_cast<std::size_t>(inputs) + 1; }
};

Pairing Airhost() {
  Pairing p{"airhost", AIRHOST, {"3", "25", "4", "16"}, 15, std::vector<double>(25, 0.0), {}};
  p.model[2] = 100.0;              // zpos
  p.model[3] = 3.141592653589793;  // xrot
  p.model[24] = 7.5;               // ToKYTE10
  p.simulator = p.model;
  p.simulator[2] = -100.0;
  p.simulator[3] = 180.0;
  return p;
}

Pairing Lawhost() {
  Pairing p{"lawhost", LAWHOST, {"1", "14", "2", "19"}, 18, std::vector<double>(14, 0.0), {}};
  p.model[3] = 0.5;  // ThrottleCmd
  p.model[13] = 7.5;
  p.simulator = p.model;
  p.simulator[3] = 125.0;
  return p;
}

bool Near(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(a[i] - b[i]) < 1e-9)) return false;
  }
  return true;
}

std::vector<double> InputsOneToN(int n) {
  std::vector<double> values;
  for (int i = 1; i <= n; ++i) values.push_back(i);
  return values;
}

std::string CommaList(const std::vector<double>& values) {
  std::ostringstream out;
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  return out.str();
}

// The plug-in's outgoing vector: the alive element and then the simulator's inputs.
std::vector<double> AliveWith(const std::vector<double>& inputs) {
  std::vector<double> alive{1.0};
  alive.insert(alive.end(), inputs.begin(), inputs.end());
  return alive;
}

std::unique_ptr<Subprocess> Cobridge(const Pairing& p, const char* flag,
                                     const std::filesystem::path& dir, const std::string& steps) {
  std::vector<const char*> params = p.params;
  params.push_back(flag);
  return Cobridge(params, dir, steps, MatlabRow(p.model));
}

// What an end says of the pairing's two channels, each made by the other end in `dir`.
std::string MadeIn(const Pairing& p, const std::filesystem::path& dir) {
  std::string said;
  for (const char* id : {p.params[0], p.params[2]}) {
    said += std::string("SharedMap") + id + " - made in another directory, '" +
            std::filesystem::canonical(dir).string() + "', and shared with the run there\n";
  }
  return said;
}

class CoSimulation : public ::testing::TestWithParam<Pairing> {
 protected:
  ChannelSandbox sandbox;
  std::filesystem::path simDir = sandbox.Subdir("sim"), matlabDir = sandbox.Subdir("matlab");
};

// The simulator flies first; cobridge joins, runs unpaced and stops while the plug-in goes on.
TEST_P(CoSimulation, PluginFirstCobridgeStopsFirst) {
  const Pairing& p = GetParam();
  std::vector<double> simInputs = InputsOneToN(p.inputs);
  auto sim = Simhost(p.plugin, simDir, "1000", "100000000", CommaList(simInputs));
  ASSERT_EQ(sim->ReadLine().rfind(std::string("block ") + p.name, 0), 0u);
  ASSERT_EQ(sim->ReadLine().rfind("init 0:", 0), 0u);

  auto bridge = Cobridge(p, "0", matlabDir, "20000");
  while (bridge->Drain(1)) sim->Drain(0);
  ASSERT_EQ(bridge->Wait(), 0) << bridge->Stderr();
  // Frames after cobridge has stopped (the pipe is kept drained meanwhile).
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) sim->Drain(10);
  sim->Kill(SIGTERM);
  ASSERT_EQ(sim->Wait(), 128 + SIGTERM) << sim->Stderr();
  EXPECT_EQ(bridge->Stderr(), MadeIn(p, simDir));
  EXPECT_EQ(sim->Stderr(), "");

  // The simulator received the model's values in its own units while cobridge ran ...
  auto frames = Rows(sim->Stdout(), "frame ");
  bool met = false;
  for (const auto& out : frames) met = met || Near(out, p.simulator);
  EXPECT_TRUE(met);
  // ... and zeros once it had stopped.
  EXPECT_EQ(frames.back(), std::vector<double>(p.ToKyte(), 0.0));

  // cobridge saw the plug-in's alive element and inputs.
  auto steps = Rows(bridge->Stdout(), " major ");
  ASSERT_EQ(steps.size(), 20000u);
  EXPECT_EQ(steps.back(), AliveWith(simInputs));
  EXPECT_NE(bridge->Stdout().find("status: ok"), std::string::npos);

  // Both channels were created by the plug-in, over its files, and both ends left zeros there;
  // cobridge's own file stayed empty, as it met the mapping through its name.
  EXPECT_EQ(FileDoubles(simDir / p.ToKyteFile(), p.ToKyte()), std::vector<double>(p.ToKyte(), 0.0));
  EXPECT_EQ(FileDoubles(simDir / p.ToMatlabFile(), p.ToMatlab()),
            std::vector<double>(p.ToMatlab(), 0.0));
  EXPECT_EQ(std::filesystem::file_size(matlabDir / p.ToKyteFile()), 0u);
}

// cobridge starts first, paced; the simulator flies a short while and exits while it goes on.
TEST_P(CoSimulation, CobridgeFirstPluginExitsFirst) {
  const Pairing& p = GetParam();
  auto bridge = Cobridge(p, "1", matlabDir, "300");  // 3 seconds of wall-clock time
  ASSERT_EQ(ValuesOf(bridge->ReadLine()), std::vector<double>(p.ToMatlab(), 0.0));  // fresh view

  std::vector<double> simInputs(p.inputs, 0.25);
  auto sim = Simhost(p.plugin, simDir, "100", "50", "0.25");
  ASSERT_EQ(sim->Wait(), 0) << sim->Stderr();
  ASSERT_EQ(bridge->Wait(), 0) << bridge->Stderr();
  EXPECT_EQ(bridge->Stderr(), "");
  EXPECT_EQ(sim->Stderr(), MadeIn(p, matlabDir));

  auto frames = Rows(sim->Stdout(), "frame ");
  ASSERT_EQ(frames.size(), 50u);
  EXPECT_TRUE(Near(frames.back(), p.simulator));

  // The alive element reads 1.0 while the plug-in runs and 0.0, with zero inputs, after its exit.
  auto steps = Rows(bridge->Stdout(), " major ");
  ASSERT_EQ(steps.size(), 300u);
  bool sawAlive = false;
  for (const auto& y : steps) sawAlive = sawAlive || y == AliveWith(simInputs);
  EXPECT_TRUE(sawAlive);
  EXPECT_EQ(steps.back(), std::vector<double>(p.ToMatlab(), 0.0));

  // cobridge created both channels over its files: zeros to KYTE after it stopped.
  EXPECT_EQ(FileDoubles(matlabDir / p.ToKyteFile(), p.ToKyte()),
            std::vector<double>(p.ToKyte(), 0.0));
  EXPECT_EQ(std::filesystem::file_size(simDir / p.ToMatlabFile()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairings, CoSimulation, ::testing::Values(Airhost(), Lawhost()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KilledPeer, MidRunNeverBlocksTheOtherSide) {
  ChannelSandbox sandbox;
  std::filesystem::path simDir = sandbox.Subdir("sim"), matlabDir = sandbox.Subdir("matlab");
  {
    auto bridge = Cobridge({"3", "25", "4", "16", "1"}, matlabDir, "100", "0");
    auto sim = Simhost(AIRHOST, simDir, "0", "100000000", "1");
    sim->ReadLine();
    sim->ReadLine();
    sim->ReadLine();  // flying, as fast as it can
    bridge->ReadLine();
    sim->Kill(SIGKILL);
    EXPECT_EQ(sim->Wait(), 128 + SIGKILL);
    EXPECT_EQ(bridge->Wait(), 0) << bridge->Stderr();
    // No exit call: the last alive element it wrote stays.
    EXPECT_EQ(Rows(bridge->Stdout(), " major ").back()[0], 1.0);
  }
  {
    auto sim = Simhost(AIRHOST, simDir, "100", "100", "1");
    sim->ReadLine();
    auto bridge = Cobridge({"3", "25", "4", "16", "0"}, matlabDir, "100000000", "0");
    bridge->ReadLine();
    bridge->Kill(SIGKILL);
    EXPECT_EQ(bridge->Wait(), 128 + SIGKILL);
    EXPECT_EQ(sim->Wait(), 0) << sim->Stderr();
  }
}

// Every line a host wrote is whole: its output ends with a line break.
bool EndsWithWholeLine(const std::string& output) {
  return !output.empty() && output.back() == '\n';
}

// A stop from outside while a run is held halfway (stopped first, signalled, then let go): each
// host ends its step or frame, makes its exit call and says in its status how it ended.
TEST(StoppedHost, EndsItsStepWithTheExitCallAndTheSignalsStatus) {
  ChannelSandbox sandbox;
  std::filesystem::path simDir = sandbox.Subdir("sim"), matlabDir = sandbox.Subdir("matlab");
  const Pairing p = Airhost();
  auto sim = Simhost(p.plugin, simDir, "200", "100000000", "0.5");
  sim->ReadLine();
  sim->ReadLine();
  auto bridge = Cobridge(p, "1", matlabDir, "2000");  // 20 seconds, were it not stopped
  bridge->ReadLine();
  bridge->Kill(SIGSTOP);
  bridge->Kill(SIGTERM);
  bridge->Kill(SIGCONT);
  EXPECT_EQ(bridge->Wait(), 128 + SIGTERM);
  EXPECT_TRUE(EndsWithWholeLine(bridge->Stdout()));
  EXPECT_TRUE(bridge->Stdout().ends_with("\nstatus: stopped by SIGTERM\n")) << bridge->Stdout();
  // cobridge's mdlTerminate wrote its zeros: the simulator flies them from then on.
  bool zeros = false;
  while (!zeros) zeros = ValuesOf(sim->ReadLine()) == std::vector<double>(p.ToKyte(), 0.0);

  sim->Kill(SIGSTOP);
  sim->Kill(SIGINT);
  sim->Kill(SIGCONT);
  EXPECT_EQ(sim->Wait(), 128 + SIGINT);
  EXPECT_TRUE(sim->Stdout().ends_with("\nexit\n")) << sim->Stdout();
  // The exit call wrote the alive element 0 and zero inputs back to the model.
  EXPECT_EQ(FileDoubles(simDir / p.ToMatlabFile(), p.ToMatlab()),
            std::vector<double>(p.ToMatlab(), 0.0));
}

// Whether process `pid` has a handler for `signal` (its SigCgt mask).
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1u) != 0;
    }
  }
  return false;
}

// While its step waits for a channel that another holds, a first signal lets the step end once
// the channel is free; a second one ends sfunhost at once.
TEST(StoppedHost, SfunhostEndsAtOnceOnASecondSignal) {
  ChannelSandbox sandbox;
  const Pairing p = Airhost();
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "second signal" : "one signal");
    auto bridge = Cobridge(p, "0", sandbox.dir(), "100000000");
    bridge->ReadLine();
    HANDLE channel = CreateMutexA(nullptr, TRUE, "SharedMutex3");  // the channel to KYTE
    ASSERT_NE(channel, nullptr);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      ASSERT_EQ(WaitForSingleObject(channel, INFINITE), WAIT_OBJECT_0);
    }
    bridge->Kill(SIGTERM);  // the step in progress waits for the channel
    if (second) {
      // Once the first has been handled (a second signal sent with it would count as one).
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (Catches(bridge->pid(), SIGINT) && std::chrono::steady_clock::now() < until) {
        bridge->Drain(10);
      }
      bridge->Kill(SIGINT);
      bridge->Drain(2000);
    }
    ReleaseMutex(channel);
    CloseHandle(channel);
    if (second) {
      EXPECT_EQ(bridge->Wait(), 128 + SIGINT);
      EXPECT_EQ(bridge->Stdout().find("status:"), std::string::npos) << bridge->Stdout();
    } else {
      EXPECT_EQ(bridge->Wait(), 128 + SIGTERM);
      EXPECT_TRUE(bridge->Stdout().ends_with("\nstatus: stopped by SIGTERM\n"));
      EXPECT_EQ(FileDoubles(sandbox.dir() / p.ToKyteFile(), p.ToKyte()),
                std::vector<double>(p.ToKyte(), 0.0));
    }
  }
}

// Two co-simulations of one plug-in at once, each in a directory of its own. Sharing the user's
// named objects, they share its channels: every end that meets a channel made by the other run
// says so, naming that run's directory. With an object namespace each, they stay apart.
TEST(TwoCoSimulations, MeetOnlyOutLoudAndStayApartInNamespacesOfTheirOwn) {
  ChannelSandbox sandbox;
  const Pairing p = Airhost();
  const kyte::testsupport::TempDir objectsB("kyte-objects-b");
  for (bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "a namespace each" : "one namespace");
    std::filesystem::path dirA = sandbox.Subdir(apart ? "a2" : "a"),
                          dirB = sandbox.Subdir(apart ? "b2" : "b");
    auto simA = Simhost(p.plugin, dirA, "100", "100000000", "0.25");
    simA->ReadLine();
    simA->ReadLine();  // its channels are made
    const std::string sandboxObjects = sandbox.objects().string();
    if (apart) setenv("KYTE_OBJECT_NAMESPACE", objectsB.path().c_str(), 1);
    auto simB = Simhost(p.plugin, dirB, "100", "100000000", "0.75");
    simB->ReadLine();
    simB->ReadLine();
    std::vector<const char*> paced = p.params;
    paced.push_back("1");
    auto bridgeB = Cobridge(paced, dirB, "50", "2");
    setenv("KYTE_OBJECT_NAMESPACE", sandboxObjects.c_str(), 1);
    auto bridgeA = Cobridge(p, "1", dirA, "50");
    EXPECT_EQ(bridgeA->Wait(), 0);
    EXPECT_EQ(bridgeB->Wait(), 0);
    simA->Kill(SIGTERM);
    simB->Kill(SIGTERM);
    EXPECT_EQ(simA->Wait(), 128 + SIGTERM);
    EXPECT_EQ(simB->Wait(), 128 + SIGTERM);

    EXPECT_EQ(simA->Stderr(), "");
    EXPECT_EQ(bridgeA->Stderr(), "");
    EXPECT_EQ(simB->Stderr(), apart ? "" : MadeIn(p, dirA));
    EXPECT_EQ(bridgeB->Stderr(), apart ? "" : MadeIn(p, dirA));
    if (apart) {
      // Each model hears its own simulator only.
      for (const auto& row : Rows(bridgeA->Stdout(), " major ")) {
        EXPECT_EQ(row, AliveWith(std::vector<double>(p.inputs, 0.25)));
      }
      for (const auto& row : Rows(bridgeB->Stdout(), " major ")) {
        EXPECT_EQ(row, AliveWith(std::vector<double>(p.inputs, 0.75)));
      }
    }
  }
}

// `truncate -s 0 SharedFile3` while both hosts run: neither dies of the fault; each reports its
// failed copy as the channel reports any failure, and each run fails.
TEST(CutShortFile, FailsBothHostsRunsWithTheChannelsReport) {
  ChannelSandbox sandbox;
  const Pairing p = Airhost();
  auto sim = Simhost(p.plugin, sandbox.dir(), "500", "2500", "0.5");  // 5 seconds
  sim->ReadLine();
  sim->ReadLine();
  auto bridge = Cobridge(p, "1", sandbox.dir(), "100000");
  bridge->ReadLine();
  std::filesystem::resize_file(sandbox.dir() / p.ToKyteFile(), 0);
  const std::string report = " view of file. - The file under the view was cut short.\n";
  EXPECT_EQ(bridge->Wait(), 1);
  EXPECT_EQ(bridge->Stderr(), "Could not write" + report);
  EXPECT_TRUE(bridge->Stdout().ends_with(
      "status: error: cobridge:: Error encountered while sending data.\n"));
  EXPECT_EQ(sim->Wait(), 1);
  EXPECT_EQ(sim->Stderr(),
            "Could not read" + report + "simhost: '" + AIRHOST + "' reported an error\n");
}

}  // namespace
