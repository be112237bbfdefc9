// The record of beeps for tests and tools (see dos_test.h).
#include "platform/testing/dos_test.h"

#include "platform/os/dos.h"

namespace {

BeepRecord beeps;
bool bellSilent = false;

bool WatchBeep(std::uint32_t frequency, std::uint32_t duration) {
  ++beeps.count;
  beeps.lastFrequency = frequency;
  beeps.lastDuration = duration;
  return bellSilent;
}

// Watching starts with the program: whatever uses the record links this
// file, and its count starts with the first beep.
const bool watching = [] {
  SetBeepWatcher(WatchBeep);
  return true;
}();

}  // namespace

const BeepRecord& QueryBeeps() { return beeps; }

void SetBellSilent(bool silent) { bellSilent = silent; }
