#include "poll/nodelist.h"

#include "platform/runtime.h"
#include "poll/address.h"
#include "poll/driver.h"
#include "poll/log.h"
#include "poll/outbound.h"
#include "poll/textfiles.h"

namespace {

// A list word that holds ':' or '/' was meant as an address; other words
// (comments, text) pass in silence.
bool LooksLikeAddress(const std::string& word) { return word.find_first_of(":/") != std::string::npos; }

void ProcessListFile(const std::string& name) {
  WriteLog('@', "Reading pollfile " + name);
  LoadedFile list = LoadFile(name);
  if (list.size < 0) {
    NoteFailure();
    WriteErrorLine("cannot read list file " + name + ": " + list.error);
    return;
  }
  std::int32_t remaining = list.size;
  for (int lineNumber = 1; remaining > 0; ++lineNumber) {
    bool lineCut = false;
    std::string line = NextLine(list.bytes.data() + (list.size - remaining), remaining, &lineCut);
    bool wordCut = false;
    std::string word = NextWholeWord(line, lineCut, wordCut);
    const char* why = nullptr;
    if (wordCut) {
      why = "line too long";  // what is left of it could name another node
    } else if (!CreatePoll(word) && LooksLikeAddress(word)) {
      why = "not a node address";
    }
    if (why != nullptr) {
      NoteFailure();
      WriteErrorLine("ignored \"" + word + "\" in " + name + " line " + DecimalText(lineNumber, 0) + ": " + why);
    }
  }
}

}  // namespace

std::string QualifyFileName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return LimitText(programDirectory + name);
}

void ProcessNodeArguments(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string s = UpperCase(argument);
    const bool isList = !s.empty() && s[0] == '@';
    // A name or address cut to the program's 255 characters is not the one
    // that was written: it could name another file or node.
    bool cut = ArgumentWasCut(i);
    if (isList) {
      s.erase(0, 1);
      cut = cut || (s.find('/') == std::string::npos && programDirectory.size() + s.size() > kMaxText);
    }
    if (cut) {
      NoteFailure();
      WriteErrorLine("ignored argument \"" + argument + "\": too long");
    } else if (isList) {
      ProcessListFile(QualifyFileName(s));
    } else if (!CreatePoll(s)) {
      NoteFailure();
      WriteErrorLine("ignored argument \"" + argument + "\": not a node address");
    }
  }
}
