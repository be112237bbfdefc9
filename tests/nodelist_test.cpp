// The nodes to poll as the command line gives them: addresses, list files
// in the program directory or elsewhere, and what was cut on the way.
#include "poll/nodelist.h"

#include "tests/poll_fixture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using NodeArguments = PollFixture;

TEST_F(NodeArguments, EachArgumentIsPolledOrToldWhyNot) {
  fs::create_directories(dir / "lists");
  WriteFile(dir / "HUBS.LST", "7:4660/10\n");          // in the program directory, found in any case
  WriteFile(dir / "lists/net.lst", "7:4660/11 ; a hub\n");  // named with its directory
  // The longest list name that the program directory still takes whole, and
  // one character more.
  std::string longest(kMaxText, 'l');
  longest.resize(kMaxText - run.programDirectory.size());
  const std::string tooLong = longest + "l";
  WriteFile(dir / UpperCase(longest), "7:4660/12\n");
  struct Case {
    std::string argument;
    bool cut;              // the argument lost characters to the limit
    std::string flowFile;  // placed, in the outbound; empty: none
    std::string err;       // on standard error
  };
  const std::string netList = std::string("@").append(dir / "lists/net.lst");
  const std::string longList = std::string("@").append(longest);
  const std::string tooLongList = std::string("@").append(tooLong);
  const auto tooLongError = [](const std::string& argument) {
    return "trevox: ignored argument \"" + argument + "\": too long\n";
  };
  std::vector<Case> cases;
  cases.push_back({"7:4660/1", false, "12340001.clo", ""});
  cases.push_back({"7:4660/2", true, "", tooLongError("7:4660/2")});
  cases.push_back({"@hubs.lst", false, "1234000a.clo", ""});
  cases.push_back({netList, false, "1234000b.clo", ""});
  cases.push_back({longList, false, "1234000c.clo", ""});
  cases.push_back({tooLongList, false, "", tooLongError(tooLongList)});
  cases.push_back({netList, true, "", tooLongError(netList)});
  cases.push_back({"7:0/5", false, "", "trevox: ignored argument \"7:0/5\": not a node address\n"});
  for (const Case& c : cases) {
    fs::remove_all(out);
    run.log.failures = false;
    testing::internal::CaptureStderr();
    ProcessNodeArguments(run, {ProgramArgument{c.argument, c.cut}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.err) << c.argument;
    EXPECT_EQ(run.log.failures, !c.err.empty()) << c.argument;
    if (c.flowFile.empty()) {
      EXPECT_FALSE(fs::exists(out)) << c.argument;
    } else {
      EXPECT_TRUE(fs::exists(out + "/" + c.flowFile)) << c.argument;
    }
  }
}
