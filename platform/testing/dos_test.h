// What tests and tools see of the control program services: the beeps the
// program asked for, counted instead of (or as well as) heard. Used by tests.
#pragma once

#include <cstdint>

// Every DosBeep call counts, from the start of the process.
struct BeepRecord {
  int count = 0;
  std::uint32_t lastFrequency = 0;
  std::uint32_t lastDuration = 0;
};
const BeepRecord& QueryBeeps();

// A silent bell returns at once instead of sounding.
void SetBellSilent(bool silent);
