#include "poll/nodelist.h"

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
    std::string line = NextLine(list.bytes.data() + (list.size - remaining), remaining);
    std::string word = NextWord(line, 1);
    if (!CreatePoll(word) && LooksLikeAddress(word)) {
      NoteFailure();
      WriteErrorLine("ignored \"" + word + "\" in " + name + " line " + DecimalText(lineNumber, 0) +
                     ": not a node address");
    }
  }
}

}  // namespace

std::string QualifyFileName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return LimitText(programDirectory + name);
}

void ProcessNodeArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    std::string s = UpperCase(argument);
    if (s.empty() || s[0] != '@') {
      if (!CreatePoll(s)) {
        NoteFailure();
        WriteErrorLine("ignored argument \"" + argument + "\": not a node address");
      }
      continue;
    }
    ProcessListFile(QualifyFileName(s.substr(1)));
  }
}
