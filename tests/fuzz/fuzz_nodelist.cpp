// The node list input on any list file on disk: polls are placed only under
// the outbound, each named by a net and node in hexadecimal, and nothing ends
// the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

#include "platform/testing/dos_test.h"
#include "poll/nodelist.h"
#include "poll/run.h"

namespace fs = std::filesystem;

namespace {

struct Setup {
  std::string dir;
  std::string list;
  std::string outbound;
};

const Setup& Prepare() {
  static const Setup setup = [] {
    // Under TMPDIR, which tools/fuzz.sh points at a folder it removes.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/trevox-fuzz-list-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    Setup s{made, std::string(made) + "/NODES.LST", std::string(made) + "/out"};
    SetBellSilent(true);
    std::cout.setstate(std::ios::badbit);  // the console lines are not looked at
    return s;
  }();
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Setup& setup = Prepare();
  {
    std::ofstream out(setup.list, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Configuration config;
  config.ownAddress = ParseAddress("2:5020/1");
  config.outboundDir = setup.outbound;
  PollRun run;
  StartPollRun(run, config, setup.dir + "/");
  ProcessNodeArguments(run, {ProgramArgument{"@NODES.LST", false}});

  static const std::regex flowName("[0-9a-f]{8}\\.clo");
  static const std::regex zoneName("out(\\.[0-9a-f]{3,4})?");
  for (const auto& entry : fs::directory_iterator(setup.dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "NODES.LST") continue;
    if (!std::regex_match(name, zoneName)) std::abort();
    for (const auto& flow : fs::directory_iterator(entry.path())) {
      if (!std::regex_match(flow.path().filename().string(), flowName)) std::abort();
    }
    fs::remove_all(entry.path());
  }
  return 0;
}
