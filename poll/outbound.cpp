#include "poll/outbound.h"

#include "platform/dos.h"
#include "poll/address.h"
#include "poll/directories.h"
#include "poll/flownames.h"
#include "poll/run.h"
#include "poll/textfiles.h"

namespace {

// A flow file is a regular file under its own name: a link placed there
// could send the poll, and the mailer's later writes, into another file; a
// FIFO or device is no flow file a mailer can use.
APIRET OpenFlowFile(FlowFileOpens& opens, const std::string& name, HFILE& handle) {
  constexpr std::uint32_t kMode = OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE |
                                  OPEN_FLAGS_NOFOLLOW | OPEN_FLAGS_REGULAR;
  std::uint32_t action = 0;
  if (opens.lastExisted) {
    const APIRET rc =
        DosOpen(name, &handle, &action, 0, FILE_ARCHIVED, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMode);
    if (rc != ERROR_FILE_NOT_FOUND) return rc;
  }
  const APIRET rc =
      DosOpen(name, &handle, &action, 0, FILE_ARCHIVED, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMode);
  opens.lastExisted = rc == NO_ERROR && action == FILE_EXISTED;
  return rc;
}

bool Exists(const std::string& name) {
  FILESTATUS3 status;
  return DosQueryPathInfo(name, &status) == NO_ERROR;
}

// Makes the zone directory when it is missing and remembers it; null when it
// could not be made.
KnownDirectory* MakeKnown(PollRun& run, const std::string& dir) {
  if (MakePath(run.log, dir) == Made::kFailed) return nullptr;
  return Remember(run.zones, dir);
}

}  // namespace

PollOutcome CreatePoll(PollRun& run, const std::string& text) {
  if (!IsUsableAddress(text)) return PollOutcome::kNoAddress;
  const NodeAddress address = ParseAddress(text);
  if (address.zone == 0 || address.net == 0) return PollOutcome::kNoAddress;
  const std::optional<Outbound> outbound = ChooseOutbound(run.config, address);
  if (!outbound) return PollOutcome::kUnknownDomain;
  // With networks configured, the network as written is part of the node.
  const bool withDomain = !address.domain.empty() && DomainsConfigured(run.config);
  WriteLog(run.log, ':', "Processing poll for " + FormatAddress(address) + (withDomain ? "@" + address.domain : ""));

  const std::string dir = ZoneDirectory(*outbound, address.zone);
  std::string name = FlowFileName(run.config, dir, address);
  if (name.size() > kMaxText) {
    // A name cut to the program's 255 characters would be another file: no
    // poll, and no directory level made from a cut name either.
    WriteLog(run.log, '!', "Can't create " + LimitText(name), "File name too long");
    BeepFailure();
    return PollOutcome::kDone;
  }

  KnownDirectory* zone = FindKnown(run.zones, dir);
  const bool wasKnown = zone != nullptr;
  if (!wasKnown) zone = MakeKnown(run, dir);

  // Mailers accept flow files in either case. The name as configured wins
  // when both exist.
  const std::string upper = UpperCaseVariant(name);
  if (upper != name && MayExist(run.zones, zone, upper) && Exists(upper) && !Exists(name)) name = upper;

  HFILE handle = -1;
  APIRET rc = OpenFlowFile(run.opens, name, handle);
  if ((rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) && wasKnown) {
    // The directory went away during the run (a clean-up): walk once more.
    Forget(run.zones, dir);
    MakeKnown(run, dir);
    rc = OpenFlowFile(run.opens, name, handle);
  }
  if (rc == NO_ERROR) {
    DosClose(handle);
    WriteLog(run.log, ':', "Flowfile " + name + " created");
  } else {
    WriteLog(run.log, '!', "Can't create " + name, QuerySystemErrorText());
    BeepFailure();
  }
  return PollOutcome::kDone;
}
