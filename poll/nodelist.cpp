#include "poll/nodelist.h"

#include "poll/driver.h"
#include "poll/log.h"
#include "poll/outbound.h"
#include "poll/textfiles.h"

std::string QualifyFileName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return LimitText(programDirectory + name);
}

void ProcessNodeArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    std::string s = UpperCase(argument);
    if (s.empty() || s[0] != '@') {
      CreatePoll(s);
      continue;
    }
    s = QualifyFileName(s.substr(1));
    WriteLog('@', "Reading pollfile " + s);
    LoadedFile list = LoadFile(s);
    if (list.size <= 0) continue;
    std::int32_t remaining = list.size;
    while (remaining > 0) {
      std::string line = NextLine(list.bytes.data() + (list.size - remaining), remaining);
      CreatePoll(NextWord(line, 1));
    }
  }
}
