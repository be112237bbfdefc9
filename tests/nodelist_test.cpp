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
  const std::size_t room = kMaxText - run.programDirectory.size();
  const std::string longest(room, 'l');
  const std::string tooLong(room + 1, 'l');
  WriteFile(dir / UpperCase(longest), "7:4660/12\n");
  struct Case {
    ProgramArgument argument;
    std::string flowFile;  // placed, in the outbound; empty: none
    std::string err;       // on standard error
  };
  const Case cases[] = {
      {{"7:4660/1", false}, "12340001.clo", ""},
      {{"7:4660/2", true}, "", "trevox: ignored argument \"7:4660/2\": too long\n"},
      {{"@hubs.lst", false}, "1234000a.clo", ""},
      {{"@" + dir / "lists/net.lst", false}, "1234000b.clo", ""},
      {{"@" + longest, false}, "1234000c.clo", ""},
      {{"@" + tooLong, false}, "", "trevox: ignored argument \"@" + tooLong + "\": too long\n"},
      {{"@" + dir / "lists/net.lst", true}, "", "trevox: ignored argument \"@" + dir / "lists/net.lst" + "\": too long\n"},
      {{"7:0/5", false}, "", "trevox: ignored argument \"7:0/5\": not a node address\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(out);
    run.log.failures = false;
    testing::internal::CaptureStderr();
    ProcessNodeArguments(run, {c.argument});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.err) << c.argument.text;
    EXPECT_EQ(run.log.failures, !c.err.empty()) << c.argument.text;
    if (c.flowFile.empty()) {
      EXPECT_FALSE(fs::exists(out)) << c.argument.text;
    } else {
      EXPECT_TRUE(fs::exists(out + "/" + c.flowFile)) << c.argument.text;
    }
  }
}
