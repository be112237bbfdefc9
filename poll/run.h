// One run of the poll generator: what it was configured with and the state
// its parts keep while it places polls. The program's main owns it (the
// termination hooks write its last log lines after the driver returned);
// tests make a fresh one for each case.
#pragma once

#include <atomic>
#include <string>

#include "platform/os/runtime.h"

#include "poll/config.h"
#include "poll/log.h"
#include "poll/lookalikes.h"
#include "poll/outbound.h"

// How the end of a run is told: the termination hook that was installed
// before the program's, and what the program's hook (or the watchdog's last
// words) has logged already. The watchdog's thread reads it too.
struct RunEnd {
  ExitHook savedExitHook;
  std::atomic<const Log*> lastWordsLog{nullptr};  // set once the log's name is final
  std::atomic<bool> errorLineLogged{false};
  std::atomic<bool> endLineLogged{false};
};

struct PollRun {
  Configuration config;
  std::string programDirectory;  // the program file's directory, with its trailing "/"
  Log log;
  ZoneDirectories zones;
  FlowFileOpens opens;
  RunEnd end;
};

// A run with config, logging to its log file, list files named without a
// directory looked for in programDirectory.
inline void StartPollRun(PollRun& run, const Configuration& config, const std::string& programDirectory) {
  run.config = config;
  run.programDirectory = programDirectory;
  run.log.fileName = config.logFileName;
}
