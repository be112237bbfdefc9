#include "poll/nodelist.h"

#include "platform/runtime.h"
#include "poll/address.h"
#include "poll/log.h"
#include "poll/outbound.h"
#include "poll/run.h"
#include "poll/textfiles.h"

namespace {

// A list word that holds ':' or '/' was meant as an address; other words
// (comments, text) pass in silence.
bool LooksLikeAddress(const std::string& word) { return word.find_first_of(":/") != std::string::npos; }

void ProcessListFile(PollRun& run, const std::string& name) {
  WriteLog(run.log, '@', "Reading pollfile " + name);
  TextReader list;
  std::string error;
  if (!OpenTextReader(list, name, error)) {
    NoteFailure(run.log);
    WriteErrorLine("cannot read list file " + name + ": " + error);
    return;
  }
  std::string line;
  bool lineCut = false;
  for (int lineNumber = 1; ReadTextLine(list, line, lineCut); ++lineNumber) {
    bool wordCut = false;
    std::string word = NextWholeWord(line, lineCut, wordCut);
    const char* why = nullptr;
    if (wordCut) {
      why = "line too long";  // what is left of it could name another node
    } else if (!CreatePoll(run, word) && LooksLikeAddress(word)) {
      why = "not a node address";
    }
    if (why != nullptr) {
      NoteFailure(run.log);
      WriteErrorLine("ignored \"" + word + "\" in " + name + " line " + DecimalText(lineNumber, 0) + ": " + why);
    }
  }
  CloseTextReader(list);
}

}  // namespace

std::string QualifyFileName(const std::string& programDirectory, const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return LimitText(programDirectory + name);
}

void ProcessNodeArguments(PollRun& run, const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string s = UpperCase(argument);
    const bool isList = !s.empty() && s[0] == '@';
    // A name or address cut to the program's 255 characters is not the one
    // that was written: it could name another file or node.
    bool cut = ArgumentWasCut(i);
    if (isList) {
      s.erase(0, 1);
      cut = cut || (s.find('/') == std::string::npos && run.programDirectory.size() + s.size() > kMaxText);
    }
    if (cut) {
      NoteFailure(run.log);
      WriteErrorLine("ignored argument \"" + argument + "\": too long");
    } else if (isList) {
      ProcessListFile(run, QualifyFileName(run.programDirectory, s));
    } else if (!CreatePoll(run, s)) {
      NoteFailure(run.log);
      WriteErrorLine("ignored argument \"" + argument + "\": not a node address");
    }
  }
}
