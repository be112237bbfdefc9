// Polls 10,000 nodes (own zone and several foreign zones) with the built
// program in the terminal mode, and runs a bare loop that makes the same
// file-system calls per node: the directory walk, open and close of the flow
// file, open, append and close of each of its two log lines. Prints nodes per second for
// both, their ratio and the program's peak memory; and the same run with the
// console window on an Xvfb of its own, with its ratio to the terminal mode.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/xvfb_server.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNodes = 10000;
const int kZones[] = {2, 2, 2, 2, 1, 3, 4, 5};  // half own zone, half foreign

fs::path workDir;
double terminalRate = 0;
double windowRate = 0;
std::string windowDisplay;  // ":N" of the Xvfb for the window mode
double bareRate = 0;
long peakKilobytes = 0;

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

struct Node {
  int zone, net, node;
};

std::vector<Node> Nodes() {
  std::vector<Node> nodes;
  for (int i = 0; i < kNodes; ++i) nodes.push_back({kZones[i % 8], 5000 + i / 500, i % 500 + 1});
  return nodes;
}

void Prepare() {
  workDir = fs::temp_directory_path() / ("trevox-bench-" + std::to_string(::getpid()));
  fs::remove_all(workDir);
  fs::create_directories(workDir / "prog");
  fs::copy_file(TREVOX_EXE, workDir / "prog/trevox");
  std::ofstream cfg(workDir / "prog/TREVOX.CFG", std::ios::binary);
  cfg << "ADDRESS 2:5020/1\nOUTBOUND " << (workDir / "spool/outbound").string() << "\nLOGFILE "
      << (workDir / "trevox.log").string() << "\n";
  std::ofstream list(workDir / "prog/NODES.LST", std::ios::binary);
  for (const Node& n : Nodes()) list << n.zone << ':' << n.net << '/' << n.node << "\n";
}

void ClearOutput() {
  fs::remove_all(workDir / "spool");
  fs::remove(workDir / "trevox.log");
}

void RunProgramOnce(benchmark::State& state, const std::string& display) {
  std::string program = (workDir / "prog/trevox").string();
  char* argv[] = {program.data(), const_cast<char*>("@NODES.LST"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
  }
  std::string displayEntry = "DISPLAY=" + display;
  if (!display.empty()) env.push_back(displayEntry.data());
  env.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()) != 0) {
    state.SkipWithError("cannot start trevox");
    return;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("trevox failed");
  peakKilobytes = std::max(peakKilobytes, usage.ru_maxrss);
}

void TerminalMode(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ClearOutput();
    state.ResumeTiming();
    RunProgramOnce(state, "");
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void WindowMode(benchmark::State& state) {
  if (windowDisplay.empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    ClearOutput();
    state.ResumeTiming();
    RunProgramOnce(state, windowDisplay);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// The same system calls per node, without the program around them.
void BareLoop(benchmark::State& state) {
  const std::vector<Node> nodes = Nodes();
  const std::string outbound = (workDir / "spool/outbound").string();
  const std::string log = (workDir / "trevox.log").string();
  for (auto _ : state) {
    state.PauseTiming();
    ClearOutput();
    state.ResumeTiming();
    for (const Node& n : nodes) {
      std::string dir = n.zone == 2 ? outbound : outbound + "." + Hex(static_cast<unsigned>(n.zone), 3);
      for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string level = slash == std::string::npos ? dir : dir.substr(0, slash);
        ::mkdir(level.c_str(), 0777);
        if (slash == std::string::npos) break;
      }
      std::string flow = dir + "/" + Hex(static_cast<unsigned>(n.net), 4) + Hex(static_cast<unsigned>(n.node), 4) + ".clo";
      int fd = ::open(flow.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd >= 0) ::close(fd);
      // The program logs two lines per node: "Processing poll for" and "Flowfile".
      for (const std::string& line : {std::string(": 16 Dec 12:00:00 TRVX Processing poll for 2:5000/1.0\n"),
                                      ": 16 Dec 12:00:00 TRVX Flowfile " + flow + " created\n"}) {
        int logFd = ::open(log.c_str(), O_RDWR | O_APPEND | O_CREAT, 0666);
        if (logFd >= 0) {
          benchmark::DoNotOptimize(::write(logFd, line.data(), line.size()));
          ::close(logFd);
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      if (run.benchmark_name().rfind("TerminalMode", 0) == 0) terminalRate = it->second.value;
      if (run.benchmark_name().rfind("BareLoop", 0) == 0) bareRate = it->second.value;
      if (run.benchmark_name().rfind("WindowMode", 0) == 0) windowRate = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Prepare();
  benchmark::RegisterBenchmark("TerminalMode/10000nodes", TerminalMode)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BareLoop/10000nodes", BareLoop)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
  XServer server;
  if (HaveXvfb()) server = StartXvfb();
  windowDisplay = server.display;
  benchmark::RegisterBenchmark("WindowMode/10000nodes", WindowMode)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nterminal mode: %.0f nodes/s\nbare loop:     %.0f nodes/s\n", terminalRate, bareRate);
  if (terminalRate > 0) std::printf("time ratio (terminal / bare): %.2f (goal: at most 1.2)\n", bareRate / terminalRate);
  if (windowRate > 0) {
    std::printf("window mode:   %.0f nodes/s (on Xvfb)\n", windowRate);
    std::printf("time ratio (window / terminal): %.2f (goal: at most 1.5)\n", terminalRate / windowRate);
  }
  std::printf("peak memory of trevox (largest run): %ld KiB\n", peakKilobytes);
  StopXvfb(&server);
  fs::remove_all(workDir);
  return 0;
}
