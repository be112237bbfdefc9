#include "poll/nodelist.h"

#include "console/textdevice.h"
#include "platform/os/runtime.h"
#include "poll/address.h"
#include "poll/directories.h"
#include "poll/log.h"
#include "poll/outbound.h"
#include "poll/run.h"
#include "poll/textfiles.h"

namespace {

// A list word that holds ':' or '/' was meant as an address; other words
// (comments, text) pass in silence.
bool LooksLikeAddress(const std::string& word) { return word.find_first_of(":/") != std::string::npos; }

std::string UnknownDomainText(const std::string& address) {
  return "unknown domain \"" + ParseAddress(address).domain + "\"";
}

// A list file as standard error names it: as the sysop wrote it, and where
// it was looked for or found when that differs (the program's directory, the
// name's case on disk).
std::string ListFileLabel(const std::string& given, const std::string& path) {
  return path == given || given.empty() ? path : given + " (" + path + ")";
}

// Why a list could not be read. A list named without a directory is looked
// for in the program's directory alone: when it is not there but in the
// current directory, the reason says how to name that one.
std::string ListNotFoundHint(const std::string& programDirectory, const std::string& given, const std::string& looked,
                             const std::string& error) {
  FILESTATUS3 status;
  if (given.find('/') != std::string::npos || given.empty() || DosQueryPathInfo(looked, &status) == NO_ERROR ||
      DosQueryPathInfo(given, &status) != NO_ERROR) {
    return error;
  }
  std::string dir = programDirectory;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return "not found in " + dir + "; ./" + given + " exists: write @./" + given;
}

// A list that may wait for its writer: what was written so far goes out,
// and a quit that came meanwhile is taken, before the run waits.
void BeforeListWait() {
  FlushConsoleStream();
  PumpConsoleMessages();
}

// name: the list file's name as the program looks it up (upper case, in the
// program's directory when it names none); given: as the sysop wrote it.
void ProcessListFile(PollRun& run, const std::string& name, const std::string& given) {
  WriteLog(run.log, '@', "Reading pollfile " + name);
  TextReader list;
  std::string error;
  std::string refusal;
  // A run as root takes a list only along levels that root alone can
  // change: from anywhere else it could be any file of the system.
  const bool asRoot = ProcessIsPrivileged();
  if (!OpenTextReader(list, name, error, asRoot ? &refusal : nullptr)) {
    if (!refusal.empty()) {
      TellRefusal(run.log, refusal);
      return;
    }
    NoteFailure(run.log);
    // Named as it is on disk when it is there in some case, else as written.
    const std::string looked = ResolveNameCase(QualifyFileName(run.programDirectory, given));
    WriteErrorLine("cannot read list file " + ListFileLabel(given, looked) + ": " +
                   ListNotFoundHint(run.programDirectory, given, looked, error));
    return;
  }
  list.beforeWait = BeforeListWait;
  const std::string label = ListFileLabel(given, list.file.name);
  std::string line;
  bool lineCut = false;
  for (int lineNumber = 1; ReadTextLine(list, line, lineCut); ++lineNumber) {
    bool wordCut = false;
    std::string word = NextWholeWord(line, lineCut, wordCut);
    std::string why;
    if (wordCut) {
      why = "line too long";  // what is left of it could name another node
    } else {
      const PollOutcome outcome = CreatePoll(run, word);
      PumpConsoleMessages();
      if (outcome == PollOutcome::kUnknownDomain) {
        why = UnknownDomainText(word);
      } else if (outcome == PollOutcome::kNoAddress && LooksLikeAddress(word)) {
        why = "not a node address";
      }
    }
    if (!why.empty()) {
      NoteFailure(run.log);
      WriteErrorLine("ignored \"" + word + "\" in " + label + " line " + DecimalText(lineNumber, 0) + ": " + why);
    }
  }
  CloseTextReader(list);
}

}  // namespace

std::string QualifyFileName(const std::string& programDirectory, const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return LimitText(programDirectory + name);
}

void ProcessNodeArguments(PollRun& run, const std::vector<ProgramArgument>& arguments) {
  for (const ProgramArgument& value : arguments) {
    const std::string& argument = value.text;
    std::string s = UpperCase(argument);
    const bool isList = !s.empty() && s[0] == '@';
    // A name or address cut to the program's 255 characters is not the one
    // that was written: it could name another file or node.
    bool cut = value.cut;
    if (isList) {
      s.erase(0, 1);
      cut = cut || (s.find('/') == std::string::npos && run.programDirectory.size() + s.size() > kMaxText);
    }
    if (cut) {
      NoteFailure(run.log);
      WriteErrorLine("ignored argument \"" + argument + "\": too long");
    } else if (isList) {
      ProcessListFile(run, QualifyFileName(run.programDirectory, s), argument.substr(1));
    } else if (const PollOutcome outcome = CreatePoll(run, argument); outcome != PollOutcome::kDone) {
      // The address as written: its domain's case is kept for the log.
      NoteFailure(run.log);
      WriteErrorLine("ignored argument \"" + argument + "\": " +
                     (outcome == PollOutcome::kUnknownDomain ? UnknownDomainText(argument) : "not a node address"));
    }
    PumpConsoleMessages();  // between polls: keys, painting, a quit request
  }
}
