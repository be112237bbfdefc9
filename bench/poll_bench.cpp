// What a poll run costs, measured as whole processes, in rounds that
// alternate between the compared runs so that a machine's changing load
// falls on both alike; each round starts from a fresh outbound. Prints the
// minimum and median of the rounds and their ratios:
//  - 10,000 new polls in the terminal form (standard output a file) against
//    a bare loop of the system calls that placing them takes by the book
//    (every directory level made, the flow file opened and closed, each of
//    its two log lines opened, appended and closed);
//  - 10,000 repeat polls (every flow file there already), the same way;
//  - 10,000 new polls in the terminal form against their physical floor
//    (the log opened once, one look at its name and one write per log line,
//    each zone directory made once, one open and one close per flow file);
//  - the window form on an Xvfb of its own against the terminal form;
//  - a 1-node run against an empty C++ program;
//  - the program's peak memory at 10,000 and at 1,000,000 list lines.
// Usage: poll_bench [rounds] (at least 5; default 7).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/xvfb_server.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNodes = 10000;
constexpr int kBigList = 1000000;
const int kZones[] = {2, 2, 2, 2, 1, 3, 4, 5};  // half own zone, half foreign

struct Bench {
  fs::path work;
  std::string outbound;  // four levels below the work folder
  std::string log;
  std::string display;   // ":N" of the Xvfb, "" without
};
Bench bench;

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

struct Node {
  int zone, net, node;
};

Node NodeAt(int i) { return {kZones[i % 8], 5000 + (i % kNodes) / 500, i % 500 + 1}; }

void WriteList(const fs::path& name, int lines) {
  std::ofstream list(name, std::ios::binary);
  for (int i = 0; i < lines; ++i) {
    const Node n = NodeAt(i);
    list << n.zone << ':' << n.net << '/' << n.node << '\n';
  }
}

void Prepare() {
  bench.work = fs::temp_directory_path() / ("trevox-bench-" + std::to_string(::getpid()));
  fs::remove_all(bench.work);
  fs::create_directories(bench.work / "prog");
  fs::copy_file(TREVOX_EXE, bench.work / "prog/trevox");
  const fs::path module = fs::path(TREVOX_EXE).parent_path() / "trevox-x11.so";
  if (fs::exists(module)) fs::copy_file(module, bench.work / "prog/trevox-x11.so");
  bench.outbound = (bench.work / "spool/ftn/mail/outbound").string();
  bench.log = (bench.work / "trevox.log").string();
  std::ofstream cfg(bench.work / "prog/TREVOX.CFG", std::ios::binary);
  cfg << "ADDRESS 2:5020/1\nOUTBOUND " << bench.outbound << "\nLOGFILE " << bench.log << "\n";
  cfg.close();
  WriteList(bench.work / "prog/NODES.LST", kNodes);
  WriteList(bench.work / "prog/BIG.LST", kBigList);
  WriteList(bench.work / "prog/ONE.LST", 1);
  // The empty C++ program, linked with the C++ runtime only.
  std::ofstream(bench.work / "empty.cpp") << "#include <iostream>\nint main() { std::cout << \"\"; }\n";
  const std::string compile = "g++ -O2 -o " + (bench.work / "empty").string() + " " + (bench.work / "empty.cpp").string();
  if (std::system(compile.c_str()) != 0) std::fprintf(stderr, "cannot build the empty program\n");
  // A process's peak memory counts what it had before it started the
  // program (the pages of the process it was forked from): a tiny C starter
  // in between keeps this benchmark's own memory out of the figure.
  std::ofstream(bench.work / "starter.c")
      << "#include <stdio.h>\n#include <sys/resource.h>\n#include <sys/wait.h>\n#include <unistd.h>\n"
         "int main(int argc, char** argv) { (void)argc; pid_t pid = fork();\n"
         "  if (pid == 0) { execv(argv[1], argv + 1); _exit(127); }\n"
         "  int status = 0; struct rusage usage; wait4(pid, &status, 0, &usage);\n"
         "  fprintf(stderr, \"%ld\\n\", usage.ru_maxrss);\n"
         "  return WIFEXITED(status) ? WEXITSTATUS(status) : 1; }\n";
  const std::string starter = "gcc -O2 -o " + (bench.work / "starter").string() + " " + (bench.work / "starter.c").string();
  if (std::system(starter.c_str()) != 0) std::fprintf(stderr, "cannot build the starter\n");
}

// The peak memory of the program run through the starter, in KiB.
long PeakMemory(const std::string& list) {
  const std::string command = "cd " + (bench.work / "prog").string() + " && " + (bench.work / "starter").string() + " " +
                              (bench.work / "prog/trevox").string() + " @" + list + " >/dev/null 2>" +
                              (bench.work / "peak.txt").string();
  if (std::system(command.c_str()) != 0) return 0;
  std::ifstream in(bench.work / "peak.txt");
  long kilobytes = 0;
  in >> kilobytes;
  return kilobytes;
}

void ClearOutput() {
  fs::remove_all(bench.work / "spool");
  fs::remove(bench.log);
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs program with args, standard output to out, DISPLAY as given; returns
// the peak memory in KiB (0 when it failed).
long RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& out,
                const std::string& display = "") {
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) envStrings.push_back(*e);
  }
  if (!display.empty()) envStrings.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 0;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : 0;
}

long RunTrevox(const std::string& list, const std::string& display = "") {
  return RunProcess((bench.work / "prog/trevox").string(), {"@" + list}, (bench.work / "console.out").string(), display);
}

// The zone directory of node n in the bench's outbound.
std::string ZoneDirOf(const Node& n) {
  return n.zone == 2 ? bench.outbound : bench.outbound + "." + Hex(static_cast<unsigned>(n.zone), 3);
}

// Makes every level of dir that is missing.
void MakeLevels(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string level = slash == std::string::npos ? dir : dir.substr(0, slash);
    ::mkdir(level.c_str(), 0777);
    if (slash == std::string::npos) break;
  }
}

// Places node n's flow file in dir (one open and one close) and gives the
// two log lines of its poll.
std::vector<std::string> PlaceFlowFile(const std::string& dir, const Node& n) {
  const std::string flow =
      dir + "/" + Hex(static_cast<unsigned>(n.net), 4) + Hex(static_cast<unsigned>(n.node), 4) + ".clo";
  const int fd = ::open(flow.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
  return {": 16 Dec 12:00:00 TRVX Processing poll for 2:5000/1.0\n", ": 16 Dec 12:00:00 TRVX Flowfile " + flow + " created\n"};
}

// The system calls of placing the polls by the book, without the program:
// every directory level made, each log line opened, appended and closed.
void BareLoop() {
  for (int i = 0; i < kNodes; ++i) {
    const Node n = NodeAt(i);
    const std::string dir = ZoneDirOf(n);
    MakeLevels(dir);
    for (const std::string& line : PlaceFlowFile(dir, n)) {
      const int logFd = ::open(bench.log.c_str(), O_RDWR | O_APPEND | O_CREAT, 0666);
      if (logFd >= 0) {
        benchmark::DoNotOptimize(::write(logFd, line.data(), line.size()));
        ::close(logFd);
      }
    }
  }
}

// The physical floor of placing the polls: the fewest system calls that do
// the work. The log is opened once, its name looked at once per line (to
// follow a rotation) and each line one write; each zone directory is made
// once; each flow file one open and one close.
void FloorLoop() {
  std::set<std::string> made;
  const int logFd = ::open(bench.log.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  struct stat named {};
  for (int i = 0; i < kNodes; ++i) {
    const Node n = NodeAt(i);
    const std::string dir = ZoneDirOf(n);
    if (made.insert(dir).second) MakeLevels(dir);
    for (const std::string& line : PlaceFlowFile(dir, n)) {
      ::stat(bench.log.c_str(), &named);
      if (logFd >= 0) benchmark::DoNotOptimize(::write(logFd, line.data(), line.size()));
    }
  }
  if (logFd >= 0) ::close(logFd);
}

struct Figures {
  std::vector<double> times;
  double Min() const { return *std::min_element(times.begin(), times.end()); }
  double Median() const {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

void Print(const char* name, const Figures& f, int items) {
  std::printf("  %-34s min %8.1f ms  median %8.1f ms  (%.0f per second at the median)\n", name, f.Min() * 1000,
              f.Median() * 1000, items / f.Median());
}

void Ratio(const char* name, const Figures& a, const Figures& b, double goal) {
  std::printf("  %-34s min %5.2f  median %5.2f  (goal: at most %.2f)\n", name, a.Min() / b.Min(), a.Median() / b.Median(),
              goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(5, argc > 1 ? std::atoi(argv[1]) : 7);
  Prepare();
  XServer server;
  if (HaveXvfb()) server = StartXvfb();
  bench.display = server.display;
  const std::string nodes = "NODES.LST";

  Figures newProgram, newBare, newFloor, terminalForFloor, repeatProgram, repeatBare, window, terminalForWindow,
      oneNode, empty;
  long peak10k = 0;
  for (int round = 0; round < rounds; ++round) {
    // New polls, then the same again as repeat polls: program and bare loop
    // take turns going first.
    const bool programFirst = round % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      ClearOutput();
      if ((turn == 0) == programFirst) {
        newProgram.times.push_back(Seconds([&] { RunTrevox(nodes); }));
        repeatProgram.times.push_back(Seconds([&] { RunTrevox(nodes); }));
      } else {
        newBare.times.push_back(Seconds(BareLoop));
        repeatBare.times.push_back(Seconds(BareLoop));
      }
    }
    // New polls against their physical floor, taking turns.
    for (int turn = 0; turn < 2; ++turn) {
      ClearOutput();
      if ((turn == 0) == programFirst) {
        terminalForFloor.times.push_back(Seconds([&] { RunTrevox(nodes); }));
      } else {
        newFloor.times.push_back(Seconds(FloorLoop));
      }
    }
    if (!bench.display.empty()) {
      for (int turn = 0; turn < 2; ++turn) {
        ClearOutput();
        if ((turn == 0) == programFirst) {
          window.times.push_back(Seconds([&] { RunTrevox(nodes, bench.display); }));
        } else {
          terminalForWindow.times.push_back(Seconds([&] { RunTrevox(nodes); }));
        }
      }
    }
    // Start-up: many short processes, alternating.
    constexpr int kStarts = 50;
    double one = 0, none = 0;
    for (int i = 0; i < kStarts; ++i) {
      one += Seconds([&] { RunTrevox("ONE.LST"); });
      none += Seconds([&] { RunProcess((bench.work / "empty").string(), {}, "/dev/null"); });
    }
    oneNode.times.push_back(one / kStarts);
    empty.times.push_back(none / kStarts);
  }
  ClearOutput();
  peak10k = PeakMemory(nodes);
  ClearOutput();
  const long peakBig = PeakMemory("BIG.LST");
  ClearOutput();

  std::printf("\n%d rounds, %d nodes, outbound four levels deep\n", rounds, kNodes);
  Print("new polls, terminal form", newProgram, kNodes);
  Print("new polls, bare loop", newBare, kNodes);
  Print("repeat polls, terminal form", repeatProgram, kNodes);
  Print("repeat polls, bare loop", repeatBare, kNodes);
  Ratio("new: terminal / bare", newProgram, newBare, 0.75);
  Ratio("repeat: terminal / bare", repeatProgram, repeatBare, 1.0);
  Print("new polls, terminal form", terminalForFloor, kNodes);
  Print("new polls, physical floor", newFloor, kNodes);
  Ratio("new: terminal / floor", terminalForFloor, newFloor, 1.05);
  if (!window.times.empty()) {
    Print("new polls, window form (Xvfb)", window, kNodes);
    Print("new polls, terminal form", terminalForWindow, kNodes);
    Ratio("window / terminal", window, terminalForWindow, 1.1);
  }
  Print("1-node run", oneNode, 1);
  Print("empty C++ program", empty, 1);
  Ratio("1-node run / empty program", oneNode, empty, 1.3);
  std::printf("  peak memory, %7d list lines: %ld KiB (goal: below 4096)\n", kNodes, peak10k);
  std::printf("  peak memory, %7d list lines: %ld KiB (goal: below 5120)\n", kBigList, peakBig);

  StopXvfb(&server);
  fs::remove_all(bench.work);
  return 0;
}
