// Lines per second through the window layer into an 80 x 24 text window of
// 8 x 16 cells: every line scrolls the window up one row (WinScrollWindow),
// is drawn into the uncovered strip by the window procedure (WinUpdateWindow,
// one GpiCharStringAt) and the queue is pumped, as the console does per line.
// Runs headless and on an Xvfb started here (skipped without Xvfb); on X11
// the server is synchronised every screenful so that its work counts too,
// and wall-clock time is measured (the server is another process).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pm/pm.h"
#include "platform/testing/pm_test.h"
#include "tests/xvfb_server.h"

namespace {

constexpr LONG kCols = 80, kRows = 24, kCellW = 8, kCellH = 16;
HAB anchor = 0;
HWND frameWindow = nullptr, clientWindow = nullptr;
std::string bottomLine(kCols, ' ');
XServer xvfb;

MRESULT BenchWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  RECTL update{};
  HPS ps = WinBeginPaint(hwnd, nullptr, &update);
  GpiSetBackMix(ps, BM_OVERPAINT);
  GpiSetColor(ps, CLR_YELLOW);
  GpiSetBackColor(ps, CLR_DARKBLUE);
  // Every row that meets the update rectangle shows the latest line.
  for (LONG row = update.yBottom / kCellH; row * kCellH < update.yTop; ++row) {
    POINTL at{0, row * kCellH + 4};
    GpiCharStringAt(ps, &at, kCols, bottomLine.c_str());
  }
  WinEndPaint(ps);
  return 0;
}

bool OpenWindow(bool headless) {
  PmTestReset();
  PmTestForceHeadless(headless);
  anchor = WinInitialize(0);
  if (WinCreateMsgQueue(anchor, 0) == 0) return false;
  if (WinRegisterClass(anchor, "BenchWindow", BenchWindowProc, CS_SIZEREDRAW, 0) == 0) return false;
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
  frameWindow = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "BenchWindow", "pm_bench", 0, 0, 0, &clientWindow);
  WinSetWindowPos(frameWindow, nullptr, 0, 0, kCols * kCellW, kRows * kCellH, SWP_SIZE | SWP_MOVE | SWP_SHOW);
  QMSG m;
  while (WinPeekMsg(anchor, &m, nullptr, 0, 0, PM_REMOVE)) WinDispatchMsg(anchor, &m);
  return headless != PmHasDisplay();
}

void RunLines(benchmark::State& state) {
  std::int64_t lines = 0;
  QMSG m;
  for (auto _ : state) {
    char text[kCols + 1];
    std::snprintf(text, sizeof text, " : Processing poll for 2:5020/%lld.0", static_cast<long long>(lines % 100000));
    bottomLine.assign(text);
    bottomLine.resize(kCols, ' ');
    WinScrollWindow(clientWindow, 0, kCellH, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN);
    WinUpdateWindow(clientWindow);
    while (WinPeekMsg(anchor, &m, nullptr, 0, 0, PM_REMOVE)) WinDispatchMsg(anchor, &m);
    if (++lines % kRows == 0) PmTestSyncDisplay();
  }
  PmTestSyncDisplay();
  state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

void BM_LinesHeadless(benchmark::State& state) {
  if (!OpenWindow(true)) {
    state.SkipWithError("no headless window");
    return;
  }
  RunLines(state);
  PmTestReset();
}
BENCHMARK(BM_LinesHeadless)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LinesXvfb(benchmark::State& state) {
  if (xvfb.display.empty()) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  setenv("DISPLAY", xvfb.display.c_str(), 1);
  if (!OpenWindow(false)) {
    state.SkipWithError("could not open the Xvfb display");
    return;
  }
  RunLines(state);
  PmTestReset();
}
BENCHMARK(BM_LinesXvfb)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (HaveXvfb()) xvfb = StartXvfb();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopXvfb(&xvfb);
  return 0;
}
