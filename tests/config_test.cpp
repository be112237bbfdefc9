#include <gtest/gtest.h>

#include "poll/config.h"

using namespace std::string_literals;

namespace {

LoadedFile FileOf(const std::string& bytes) {
  LoadedFile file;
  file.bytes = bytes;
  file.size = static_cast<std::int32_t>(bytes.size());
  return file;
}

}  // namespace

TEST(ApplyConfiguration, AppliesKeywordsAndValues) {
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
    const ConfigurationRead read = ApplyConfiguration(FileOf(c.bytes));
    EXPECT_FALSE(read.error) << c.bytes;
    EXPECT_EQ(FormatAddress(read.values.ownAddress), c.address) << c.bytes;
    EXPECT_EQ(read.values.outboundDir, c.outbound) << c.bytes;
    EXPECT_EQ(read.values.logFileName, c.logFile) << c.bytes;
    EXPECT_EQ(read.values.flowExtension, c.extension) << c.bytes;
    EXPECT_EQ(read.values.waitForKey, c.wait) << c.bytes;
  }
}

TEST(ApplyConfiguration, StopsAtTheFirstErrorWithItsBox) {
  const struct {
    std::string bytes;
    std::string title, text;
  } cases[] = {
      {"ADDRESS;home 2:5020/1\r\n", "Trevox - Error", "Illegal keyword \"ADDRESS;HOME\"\r"},
      {"OUTBOUND /o\r\nnodelist x\r\n", "Trevox - Error", "Illegal keyword \"NODELIST\"\r"},
      {"[bracket word] x\r\n", "Trevox - Error", "Illegal keyword \"[BRACKET WORD]\"\r"},
      // Only the letters a mailer reads as a flavour name flow files it calls.
      {"POLLMODE normal\r\n", "Trevox - CFG-Error", "Illegal POLLMODE \"normal\"\r"},
      {"POLLMODE x\n", "Trevox - CFG-Error", "Illegal POLLMODE \"x\"\r"},
      {"POLLMODE [x]\r\n", "Trevox - CFG-Error", "Illegal POLLMODE \"[x]\"\r"},
      {"POLLMODE\r\n", "Trevox - CFG-Error", "Illegal POLLMODE \"\"\r"},
      {"POLLMODE crash\r\nPOLLMODE ,\r\n", "Trevox - CFG-Error", "Illegal POLLMODE \"\"\r"},
      // The system would read a name only up to its NUL.
      {"OUTBOUND /var/spool/ftn\0/x\r\n"s, "Trevox - CFG-Error", "NUL in value: \"OUTBOUND\"\r"},
      {"LOGFILE /l\0g\r\n"s, "Trevox - CFG-Error", "NUL in value: \"LOGFILE\"\r"},
  };
  for (const auto& c : cases) {
    const auto error = ApplyConfiguration(FileOf(c.bytes)).error;
    ASSERT_TRUE(error) << c.bytes;
    EXPECT_STREQ(error->title, c.title.c_str()) << c.bytes;
    EXPECT_EQ(error->text, c.text) << c.bytes;
  }
}

TEST(ValidateConfiguration, WantsAnOutboundAndAUsableOwnAddress) {
  const std::string noOutbound = "Missing \"OUTBOUND  <d:\\path>\"\r";
  const std::string noAddress = "Missing \"ADDRESS  <Zone:Net/Node>\"\r";
  const struct {
    std::string bytes;
    std::string text;  // "" when valid
  } cases[] = {
      {"ADDRESS 2:5020/1\nOUTBOUND /o\n", ""},
      {"ADDRESS 2\nOUTBOUND /o\n", ""},  // only the zone is needed
      {"ADDRESS 2:5020/1@fidonet\nOUTBOUND /o\n", ""},
      {"ADDRESS 2:5020/1\n", noOutbound},
      {"POLLMODE crash\n", noOutbound},
      {"OUTBOUND /o\n", noAddress},
      {"ADDRESS\nOUTBOUND /o\n", noAddress},
      {"ADDRESS 0:5020/1\nOUTBOUND /o\n", noAddress},
      // Unusable addresses, which would otherwise become another zone.
      {"ADDRESS 65538:5020/1\nOUTBOUND /o\n", noAddress},
      {"ADDRESS 2:5020/1x\nOUTBOUND /o\n", noAddress},
      {"ADDRESS x2:5020/1\nOUTBOUND /o\n", noAddress},
      {"ADDRESS 2:5020/1\nADDRESS 2.5020\nOUTBOUND /o\n", noAddress},
  };
  for (const auto& c : cases) {
    const ConfigurationRead read = ApplyConfiguration(FileOf(c.bytes));
    ASSERT_FALSE(read.error) << c.bytes;
    const auto error = ValidateConfiguration(read.values);
    EXPECT_EQ(error ? error->text : "", c.text) << c.bytes;
    if (error) {
      EXPECT_STREQ(error->title, "Trevox - CFG-Error");
    }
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
    const ConfigurationRead read = ApplyConfiguration(FileOf(c.bytes));
    EXPECT_EQ(read.error ? read.error->text : "", c.error) << c.bytes.substr(0, 40);
    if (read.error) {
      EXPECT_STREQ(read.error->title, "Trevox - CFG-Error");
    }
    EXPECT_EQ(read.values.outboundDir, c.outbound) << c.bytes.substr(0, 40);
  }
}
