#include "poll/outbound.h"

#include "console/textdevice.h"
#include "platform/os/dos.h"
#include "poll/address.h"
#include "poll/directories.h"
#include "poll/flownames.h"
#include "poll/run.h"
#include "poll/textfiles.h"

namespace {

// A flow file is a regular file under its own name: a link placed there
// could send the poll, and the mailer's later writes, into another file; a
// FIFO or device is no flow file a mailer can use.
APIRET OpenFlowFile(FlowFileOpens& opens, HDIR dir, const std::string& name, HFILE& handle) {
  constexpr std::uint32_t kMode = OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE |
                                  OPEN_FLAGS_NOFOLLOW | OPEN_FLAGS_REGULAR;
  std::uint32_t action = 0;
  if (opens.lastExisted) {
    const APIRET rc =
        DosOpenAt(dir, name, &handle, &action, 0, FILE_ARCHIVED, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMode);
    if (rc != ERROR_FILE_NOT_FOUND) return rc;
  }
  const APIRET rc =
      DosOpenAt(dir, name, &handle, &action, 0, FILE_ARCHIVED, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMode);
  opens.lastExisted = rc == NO_ERROR && action == FILE_EXISTED;
  return rc;
}

bool Exists(HDIR dir, const std::string& name) {
  FILESTATUS3 status;
  return DosQueryPathInfoAt(dir, name, &status) == NO_ERROR;
}

// Opens the zone directory, made when it is missing, and remembers it, or
// that a run as root refused it; null, with the reason, when it could not
// be made.
KnownDirectory* MakeKnown(PollRun& run, const std::string& dir, std::string& failure) {
  const MadePath made = MakePath(run.log, dir);
  failure = made.failure;
  if (made.made == Made::kFailed && made.refusal.empty()) return nullptr;
  return Remember(run.zones, dir, made.dir, made.refusal);
}

// Whether the zone directory's name still leads to the directory held
// open: one renamed away or replaced during the run is walked anew, so that
// its polls go where the mailer looks. A watched directory tells a move by
// itself; the others are looked at.
bool InPlace(const KnownDirectory& zone) {
  if (zone.watch >= 0) return true;
  FILESTATUS3 status;
  return DosQueryPathInfo(zone.path, &status) == NO_ERROR && status.device == zone.device &&
         status.inode == zone.inode;
}

// The flow file's own name, the last part of its path.
std::string BaseName(const std::string& name) { return name.substr(name.find_last_of('/') + 1); }

// A poll that binkd will not act on: it has no node line for the node and
// no defnode. The poll stays (a node line may come); standard error and the
// log say so, the console too when it is a window. No failure of the run.
void WarnUncalledNode(PollRun& run, const NodeAddress& address, const Outbound& outbound) {
  std::string shown = FormatAddress(address);  // a node's ".0" is left out, as binkd writes it
  if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0) shown.erase(shown.size() - 2);
  if (!outbound.network.empty()) shown += "@" + outbound.network;
  const std::string text = "binkd has no node line for " + shown + ": it will not call (add one to " +
                           run.config.binkdNodes.addTo + ")";
  WriteErrorLine(text);
  if (!ConsoleIsTerminal()) WriteConsoleLine(" " + text);
  AppendLogLine(run.log, '?', text);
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
  // Held until the step's outcome: both lines go to the log in one write.
  HoldLogLine(run.log, ':', "Processing poll for " + FormatAddress(address) + (withDomain ? "@" + address.domain : ""));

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
  std::string failure;
  if (!wasKnown) zone = MakeKnown(run, dir, failure);

  if (zone == nullptr || zone->handle < 0) {
    // Not made (its failure is logged), or refused as root.
    const std::string reason = zone == nullptr ? failure : "not used as root";
    WriteLog(run.log, '!', "Can't create " + name, reason);
    BeepFailure();
    return PollOutcome::kDone;
  }

  // Mailers accept flow files in either case. The name as configured wins
  // when both exist.
  const std::string upper = UpperCaseVariant(name);
  bool mayExist = upper != name && MayExist(run.zones, zone, upper);
  if (wasKnown && !InPlace(*zone)) {
    Forget(run.zones, dir);
    zone = MakeKnown(run, dir, failure);
    if (zone == nullptr || zone->handle < 0) {
      WriteLog(run.log, '!', "Can't create " + name, zone == nullptr ? failure : "not used as root");
      BeepFailure();
      return PollOutcome::kDone;
    }
    mayExist = upper != name;
  }
  if (mayExist && Exists(zone->handle, BaseName(upper)) && !Exists(zone->handle, BaseName(name))) name = upper;

  HFILE handle = -1;
  APIRET rc = OpenFlowFile(run.opens, zone->handle, BaseName(name), handle);
  if ((rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) && wasKnown) {
    // The directory went away during the run (a clean-up): walk once more.
    Forget(run.zones, dir);
    zone = MakeKnown(run, dir, failure);
    if (zone != nullptr && zone->handle >= 0) rc = OpenFlowFile(run.opens, zone->handle, BaseName(name), handle);
  }
  if (rc == NO_ERROR) {
    DosClose(handle);
    WriteLog(run.log, ':', "Flowfile " + name + " created");
    if (!BinkdWillCall(run.config.binkdNodes, address, outbound->network)) WarnUncalledNode(run, address, *outbound);
  } else {
    const std::string reason = zone == nullptr          ? failure
                               : zone->handle < 0 ? std::string("not used as root")
                                                  : QuerySystemErrorText();
    WriteLog(run.log, '!', "Can't create " + name, reason);
    BeepFailure();
  }
  return PollOutcome::kDone;
}
