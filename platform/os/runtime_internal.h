// What the runtime's files share: the report of a run-time error, which
// the runtime's hook (runtime.cpp) or the watchdog (watchdog.cpp) writes,
// and the signal handler's wake-up of the watchdog (signals.cpp). Only
// platform/os includes it.
#pragma once

#include <cstdint>
#include <string>

// The line that reports run-time error code at address on standard error, with what failed when it is known.
std::string ErrorReportLine(std::int32_t code, std::uint32_t address, const std::string& what);

// True for the first caller only: the report of a run-time error is written once, by whoever claims it.
bool ClaimErrorReport();

// Wakes the watchdog for a quit request once it runs; safe in a signal handler.
void WakeQuitWatch();
