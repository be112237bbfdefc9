#include <gtest/gtest.h>

#include "platform/runtime.h"
#include "poll/config.h"

namespace {

LoadedFile FileOf(const std::string& bytes) {
  LoadedFile file;
  file.bytes = bytes;
  file.size = static_cast<std::int32_t>(bytes.size());
  return file;
}

}  // namespace

TEST(ReadConfiguration, AppliesKeywordsAndValues) {
  struct Case {
    std::string bytes;
    std::string address, outbound, logFile, extension;
    bool wait;
  };
  const Case cases[] = {
      {"ADDRESS 2:5020/1\r\nOUTBOUND /var/spool/ftn/out\r\nLOGFILE /var/log/trevox.log\r\nPOLLMODE crash\r\n",
       "2:5020/1.0", "/var/spool/ftn/out", "/var/log/trevox.log", "clo", false},
      {"address 2:5020/1\r\nOutbound /Out\r\npollmode Hold\r\nwaitforkey\r\n", "2:5020/1.0", "/Out", "", "Hlo", true},
      {"POLLMODE c\r\nPOLLMODE Direct\r\n", "0:0/0.0", "", "", "Dlo", false},
      {"POLLMODE f\r\n", "0:0/0.0", "", "", "flo", false},
      {"POLLMODE hold\r\n", "0:0/0.0", "", "", "hlo", false},
      {"POLLMODE immediate\r\n", "0:0/0.0", "", "", "ilo", false},
      {"OUTBOUND [/my out] rest\r\n", "0:0/0.0", "[/my out]", "", "clo", false},
      {"OUTBOUND,/out\r\n", "0:0/0.0", "/out", "", "clo", false},
      {"; comment\r\n   ; indented comment\r\n\r\n \t \r\n\x1A\r\nADDRESS 1:2/3 ; note\r\n", "1:2/3.0", "", "", "clo",
       false},
      {"\x1A" "EOF junk\r\nOUTBOUND /o", "0:0/0.0", "/o", "", "clo", false},
      {"LOGFILE /a.log\r\nLOGFILE\r\nADDRESS 1:1/1\r\nADDRESS 2:2/2\r\n", "2:2/2.0", "", "", "clo", false},
      {"ADDRESS 2:5020/1\nOUTBOUND /out\nLOGFILE x\n", "2:5020/1.0", "/out", "x", "clo", false},
      {"ADDRESS 2:5020/1\r\nOUTBOUND /out\nPOLLMODE hold\r\nWAITFORKEY", "2:5020/1.0", "/out", "", "hlo", true},
      {"ADDRESS\r\n", "0:0/0.0", "", "", "clo", false},
  };
  for (const auto& c : cases) {
    ResetConfiguration();
    ReadConfiguration(FileOf(c.bytes));
    EXPECT_EQ(FormatAddress(ownAddress), c.address) << c.bytes;
    EXPECT_EQ(outboundDir, c.outbound) << c.bytes;
    EXPECT_EQ(logFileName, c.logFile) << c.bytes;
    EXPECT_EQ(flowExtension, c.extension) << c.bytes;
    EXPECT_EQ(waitForKey, c.wait) << c.bytes;
  }
}

TEST(ReadConfigurationDeathTest, ErrorsEndTheRunWithTheirBox) {
  const struct {
    std::string bytes;
    std::string box;  // title and text, as the terminal shows them
  } cases[] = {
      {"ADDRESS;home 2:5020/1\r\n", "Trevox - Error\nIllegal keyword \"ADDRESS;HOME\""},
      {"OUTBOUND /o\r\nnodelist x\r\n", "Trevox - Error\nIllegal keyword \"NODELIST\""},
      {"[bracket word] x\r\n", "Trevox - Error\nIllegal keyword \"\\[BRACKET WORD\\]\""},
      // Only the letters a mailer reads as a flavour name flow files it calls.
      {"POLLMODE normal\r\n", "Trevox - CFG-Error\nIllegal POLLMODE \"normal\""},
      {"POLLMODE x\n", "Trevox - CFG-Error\nIllegal POLLMODE \"x\""},
      {"POLLMODE [x]\r\n", "Trevox - CFG-Error\nIllegal POLLMODE \"\\[x\\]\""},
      {"POLLMODE\r\n", "Trevox - CFG-Error\nIllegal POLLMODE \"\""},
      {"POLLMODE crash\r\nPOLLMODE ,\r\n", "Trevox - CFG-Error\nIllegal POLLMODE \"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          StartRuntime(0, nullptr);
          ResetConfiguration();
          ReadConfiguration(FileOf(c.bytes));
        },
        testing::ExitedWithCode(250), c.box + "\n")
        << c.bytes;
  }
}

TEST(ApplyConfiguration, NeverUsesAValueCutAtTheLinesEnd) {
  const std::string longPath = "/" + std::string(300, 'o');
  const std::string pad(240, ' ');
  struct Case {
    std::string bytes;
    std::string error;  // "" when the file applies
    std::string outbound;
  };
  const Case cases[] = {
      {"OUTBOUND " + longPath + "\n", "Value too long: \"OUTBOUND\"\r", ""},
      {"LOGFILE " + longPath + "\r\n", "Value too long: \"LOGFILE\"\r", ""},
      {"ADDRESS" + pad + pad + "2:5020/1\n", "Value too long: \"ADDRESS\"\r", ""},
      {"OUTBOUND [/my" + pad + "out]\n", "Value too long: \"OUTBOUND\"\r", ""},
      // Only the comment behind the value is cut: the value is whole.
      {"OUTBOUND /out ; " + std::string(300, 'c') + "\n", "", "/out"},
      // 255 characters exactly are not cut.
      {"OUTBOUND " + longPath.substr(0, 246) + "\n", "", longPath.substr(0, 246)},
  };
  for (const auto& c : cases) {
    ResetConfiguration();
    auto error = ApplyConfiguration(FileOf(c.bytes));
    EXPECT_EQ(error ? error->text : "", c.error) << c.bytes.substr(0, 40);
    if (error) {
      EXPECT_STREQ(error->title, "Trevox - CFG-Error");
    }
    EXPECT_EQ(outboundDir, c.outbound) << c.bytes.substr(0, 40);
  }
}
