// Polls: empty flow files in the outbound directory of a node's zone.
#pragma once

#include <string>

struct PollRun;

// A run mostly places new polls or mostly finds them there (the same list
// run again): the open tries first what the last flow file was, which saves
// the other attempt.
struct FlowFileOpens {
  bool lastExisted = false;
};

// What became of a text handed to CreatePoll.
enum class PollOutcome {
  kDone,           // the poll was placed, or its failure reported
  kNoAddress,      // no usable address: nothing done
  kUnknownDomain,  // an address of a network the configuration does not know: nothing done
};

// Places the poll for the node written as text, in the outbound of its
// network (ChooseOutbound): creates the zone directory's
// missing levels and the flow file when it is missing; an existing flow file
// is left untouched. Reports every step through the run's log, failures also
// with a beep. Text that is no usable address (see IsUsableAddress) or whose
// zone or net is 0 is skipped, as is an address of an unknown domain. A
// flow file name longer than 255 characters cannot be placed and is
// reported. A flow file that exists counts only as a regular file under its
// own name (no link, FIFO or device). Zone directories found or made are
// remembered for the run; one that vanishes is made again.
PollOutcome CreatePoll(PollRun& run, const std::string& text);
