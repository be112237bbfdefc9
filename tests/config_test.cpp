/*
 * Takes configuration text through the steps that make it usable: ApplyConfiguration reads
 * keywords into values or stops with an error box, ValidateConfiguration then judges the values
 * together, and TrimOutbound tidies the directories. The main text comes from memory through
 * FileOf; the BINKDCONFIG tests also write real files, since includes, FIFOs, links and
 * permissions need them. Error texts are compared to the last character, their CR line ends
 * included, so a changed message needs its rows here changed too.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "poll/config.h"
#include "testutil.h"

using namespace std::string_literals;

namespace {

// Stands in for a file read from disk. The size has to be set, because the default of -1 means
// that the file could not be opened. It counts the bytes of the string, so a NUL in the middle is
// passed on with what follows it.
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
  // A later line replaces an earlier one, even with nothing: the second LOGFILE has no value and
  // leaves the name empty. Without a POLLMODE the extension is "clo". Otherwise its first letter
  // is that of the value in the case it was written, so Hold gives "Hlo" and hold gives "hlo".
  // Brackets around a value stay part of it, and a last line without a line end still counts.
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
  // Keywords are reported in upper case, values as they were written. "ADDRESS;home" is one word,
  // because the ';' has no blank in front of it and so starts no comment. The rows with a NUL need
  // the s suffix: a plain literal would turn into a string that ends at the NUL, and the test
  // would pass a shorter, harmless value.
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
    // Has to be an ASSERT, since the lines below read through error and must not run without one.
    ASSERT_TRUE(error) << c.bytes;
    EXPECT_STREQ(error->title, c.title.c_str()) << c.bytes;
    EXPECT_EQ(error->text, c.text) << c.bytes;
  }
}

TEST(ValidateConfiguration, WantsAnOutboundAndAUsableOwnAddress) {
  const std::string noOutbound = "Missing \"OUTBOUND  <d:\\path>\"\r";
  const std::string noAddress = "Missing \"ADDRESS  <Zone:Net/Node>\"\r";
  // With both settings missing, the OUTBOUND text is the one reported, as the row with only
  // POLLMODE shows. An address that is malformed gets the same text as one that is absent. In the
  // last row the later ADDRESS replaces a good one, so the good one does not save the
  // configuration. 65538 is refused because its low 16 bits are 65538 - 65536 = 2, a different but
  // valid zone.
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
    // Reading accepts these addresses without complaint; the refusal has to come from
    // ValidateConfiguration, so an error at this point would be the wrong one.
    ASSERT_FALSE(read.error) << c.bytes;
    const auto error = ValidateConfiguration(read.values);
    EXPECT_EQ(error ? error->text : "", c.text) << c.bytes;
    if (error) {
      EXPECT_STREQ(error->title, "Trevox - CFG-Error");
    }
  }
}

TEST(ApplyConfiguration, NeverUsesAValueCutAtTheLinesEnd) {
  // 301 characters with the slash, so the value runs past the 255 characters a line keeps,
  // whatever keyword stands before it.
  const std::string longPath = "/" + std::string(300, 'o');
  const std::string pad(240, ' ');
  struct Case {
    std::string bytes;
    std::string error;  // "" when the file applies
    std::string outbound;
  };
  // The cut hits a value in different ways. ADDRESS and 480 blanks fill the line before the value
  // even starts, so only blanks are left of it. "OUTBOUND [/my" and 240 blanks make 253
  // characters, so the cut comes after "ou" and the closing bracket is lost. In the last row, the
  // 9 characters of "OUTBOUND " and 246 of the path make exactly 255.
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
    // A refused value must not leave its shortened beginning behind: the directory stays empty, as
    // if the line had not been there.
    EXPECT_EQ(read.values.outboundDir, c.outbound) << c.bytes.substr(0, 40);
  }
}

TEST(ApplyConfiguration, ReadsDomainLinesAndTheirAliases) {
  // Covers both forms of a DOMAIN line: name, directory and zone, or a name that is an alias for
  // another. The keywords are written in mixed case on purpose, and the alias names its network in
  // another case than the line that defines it.
  const ConfigurationRead read = ApplyConfiguration(
      FileOf("ADDRESS 2:5020/1@FidoNet\nOUTBOUND /spool/outb/\nDOMAIN fsxnet /spool/fsx/ 21\n"
             "domain fsx Alias-For FSXNET\nDOMAIN big /spool/big 4097 ; comment\n"));
  ASSERT_FALSE(read.error);
  Configuration config = read.values;
  EXPECT_EQ(config.ownAddress.domain, "FidoNet");
  ASSERT_EQ(config.domains.size(), 3u);
  EXPECT_EQ(config.domains[0].name, "fsxnet");
  EXPECT_EQ(config.domains[0].outboundDir, "/spool/fsx/");
  EXPECT_EQ(config.domains[0].zone, 21);
  EXPECT_EQ(config.domains[1].name, "fsx");
  EXPECT_EQ(config.domains[1].aliasFor, "FSXNET");
  // An alias line gives no zone of its own, so the field stays 0; ValidateConfiguration below must
  // not take that for an illegal zone.
  EXPECT_EQ(config.domains[1].zone, 0);
  EXPECT_EQ(config.domains[2].zone, 4097);
  EXPECT_FALSE(ValidateConfiguration(config));
  // TrimOutbound changes the configuration it is given, which is why the test works on a copy. It
  // takes the slash off the end of the main directory and of each domain's directory alike.
  TrimOutbound(config);
  EXPECT_EQ(config.outboundDir, "/spool/outb");
  EXPECT_EQ(config.domains[0].outboundDir, "/spool/fsx");
}

TEST(ValidateConfiguration, RefusesMalformedDomainLines) {
  // The domain in ADDRESS matters to the rows below: it makes fidonet a known network, so a DOMAIN
  // line for it counts as a second one, while an alias may point to it.
  const std::string base = "ADDRESS 2:5020/1@fidonet\nOUTBOUND /o\n";
  const std::string incomplete = "Missing \"DOMAIN  <Name> <d:\\path> <Zone>\"\r";
  // An alias must lead straight to a network: b for a is refused, although a is itself a valid
  // alias for fsxnet. Names are compared without regard to case, so FSXNET repeats fsxnet. A zone
  // must be a plain number from 1 to 65535; the '*' that an address field accepts is refused here.
  const struct {
    std::string lines;
    std::string text;  // the box's text: while reading, or from the checks after it
  } cases[] = {
      {"DOMAIN\n", incomplete},
      {"DOMAIN fsxnet\n", incomplete},
      {"DOMAIN fsxnet /fsx\n", incomplete},
      {"DOMAIN fsxnet ALIAS-FOR\n", incomplete},
      {"DOMAIN fsxnet /fsx 0\n", "Illegal DOMAIN zone \"0\"\r"},
      {"DOMAIN fsxnet /fsx 65536\n", "Illegal DOMAIN zone \"65536\"\r"},
      {"DOMAIN fsxnet /fsx 21x\n", "Illegal DOMAIN zone \"21x\"\r"},
      {"DOMAIN fsxnet /fsx *\n", "Illegal DOMAIN zone \"*\"\r"},
      {"DOMAIN fsxnet /fsx -21\n", "Illegal DOMAIN zone \"-21\"\r"},
      {"DOMAIN " + std::string(33, 'n') + " /fsx 21\n", "Illegal DOMAIN name \"" + std::string(33, 'n') + "\"\r"},
      {"DOMAIN fsx@net /fsx 21\n", "Illegal DOMAIN name \"fsx@net\"\r"},
      {"DOMAIN fsxnet /fsx 21\nDOMAIN FSXNET /fsx2 21\n", "DOMAIN \"FSXNET\" given twice\r"},
      {"DOMAIN Fidonet /f 2\n", "DOMAIN \"Fidonet\" given twice\r"},  // the own address's network
      {"DOMAIN fsx ALIAS-FOR fsxnet\n", "Unknown domain in \"DOMAIN fsx ALIAS-FOR fsxnet\"\r"},
      {"DOMAIN fsxnet /fsx 21\nDOMAIN a ALIAS-FOR fsxnet\nDOMAIN b ALIAS-FOR a\n",
       "Unknown domain in \"DOMAIN b ALIAS-FOR a\"\r"},
      {"DOMAIN fsx ALIAS-FOR fsx\n", "Unknown domain in \"DOMAIN fsx ALIAS-FOR fsx\"\r"},
      // Valid: an alias of the own address's network, a zone above 4095.
      {"DOMAIN fido ALIAS-FOR FIDONET\nDOMAIN big /big 65535\n", ""},
  };
  for (const auto& c : cases) {
    const ConfigurationRead read = ApplyConfiguration(FileOf(base + c.lines));
    // Some of these errors come up while a line is read, others only once the values are known
    // together. The reading error goes first, because values from a reading that stopped are not
    // worth judging.
    const auto error = read.error ? read.error : ValidateConfiguration(read.values);
    EXPECT_EQ(error ? error->text : "", c.text) << c.lines;
    if (error) {
      EXPECT_STREQ(error->title, "Trevox - CFG-Error") << c.lines;
    }
  }
}

TEST(ApplyConfiguration, TakesTheDomainsOfBinkdsConfigurationAndNothingElse) {
  TempDir dir;
  // Readable by everybody, as /etc/binkd is: its values may be quoted.
  std::filesystem::permissions(dir.path, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  std::filesystem::create_directories(dir / "binkd/more");
  // As Debian's binkd keeps it: the main file and an include, a relative one
  // in the including file's directory, comments, quotes, and passwords that
  // must not matter.
  WriteFile(dir / "binkd/binkd.cfg",
            "# binkd\ndomain fidonet /spool/outb 2\ninclude " + dir / "binkd/binkd.inc" +
                "\nnode 2:5020/100@fidonet host secret1 -\nDomain fsxnet \"/spool/fsx net\" 21 # comment\n");
  WriteFile(dir / "binkd/binkd.inc", "include more/net.inc\n");
  // The alias comes before the line that defines fsxnet, which follows the include in the main
  // file. Aliases can therefore be checked only after the files have been read to their end. The
  // blanks in front, and the blank and CR LF behind, must not become part of a value.
  WriteFile(dir / "binkd/more/net.inc", "  domain fsx alias-for fsxnet\ndomain other /spool/other 4 \r\n");
  const std::string start = "ADDRESS 2:5020/1\nOUTBOUND /o\nBINKDCONFIG " + dir / "binkd/binkd.cfg" + "\n";

  ConfigurationRead read = ApplyConfiguration(FileOf(start));
  // The message reads through read.error, which is fine because it is evaluated only when the
  // assertion fails, and then there is an error.
  ASSERT_FALSE(read.error) << read.error->text;
  ASSERT_FALSE(ValidateConfiguration(read.values));
  const auto& domains = read.values.domains;
  // An include takes effect where it stands: fidonet, then fsx and other from the nested file,
  // then fsxnet from the rest of the main file. The node line adds nothing.
  ASSERT_EQ(domains.size(), 4u);
  EXPECT_EQ(domains[0].name, "fidonet");
  EXPECT_EQ(domains[0].outboundDir, "/spool/outb");
  EXPECT_EQ(domains[1].name, "fsx");
  EXPECT_EQ(domains[1].aliasFor, "fsxnet");
  EXPECT_EQ(domains[2].name, "other");
  EXPECT_EQ(domains[2].zone, 4);
  EXPECT_EQ(domains[3].outboundDir, "/spool/fsx net");
  EXPECT_EQ(domains[3].from, dir / "binkd/binkd.cfg");

  // TREVOX.CFG's own word on a network wins: a DOMAIN line, and ADDRESS's domain.
  read = ApplyConfiguration(FileOf("DOMAIN FSXNET /mine 21\n" + start + "ADDRESS 2:5020/1@FidoNet\n"));
  ASSERT_FALSE(read.error);
  ASSERT_FALSE(ValidateConfiguration(read.values));
  ASSERT_EQ(read.values.domains.size(), 3u);
  EXPECT_EQ(read.values.domains[0].outboundDir, "/mine");
  EXPECT_EQ(read.values.domains[1].name, "fsx");
  EXPECT_EQ(read.values.domains[2].name, "other");

  // Errors name the file.
  const struct {
    std::string file, bytes, text;
  } errors[] = {
      {"binkd/binkd.cfg", "domain fsxnet /fsx\n", "Missing \"DOMAIN  <Name> <d:\\path> <Zone>\"\rin " + dir / "binkd/binkd.cfg" + "\r"},
      {"binkd/binkd.cfg", "include " + dir / "binkd/binkd.cfg" + "\n", "BINKDCONFIG include loop:\r" + dir / "binkd/binkd.cfg" + "\r"},
      {"binkd/binkd.cfg", "include nothere.inc\n", "Cannot read BINKDCONFIG " + dir / "binkd/nothere.inc" + ": No such file or directory\r"},
      {"binkd/binkd.cfg", "include more\n", "Cannot read BINKDCONFIG " + dir / "binkd/more" + ": Is a directory\r"},
      {"binkd/binkd.cfg", "domain a /a 2\ndomain A /b 3\n", "DOMAIN \"A\" given twice\rin " + dir / "binkd/binkd.cfg" + "\r"},
  };
  for (const auto& e : errors) {
    // Each row replaces binkd.cfg, so the files of the part above are still there but no longer
    // included.
    WriteFile(dir / e.file, e.bytes);
    read = ApplyConfiguration(FileOf(start));
    const auto error = read.error ? read.error : ValidateConfiguration(read.values);
    ASSERT_TRUE(error) << e.bytes;
    EXPECT_EQ(error->text, e.text) << e.bytes;
  }
  // A FIFO is refused, never waited on.
  ASSERT_EQ(::mkfifo((dir / "binkd/fifo").c_str(), 0600), 0);
  read = ApplyConfiguration(FileOf("BINKDCONFIG " + dir / "binkd/fifo" + "\n"));
  ASSERT_TRUE(read.error);
  EXPECT_EQ(read.error->text, "Cannot read BINKDCONFIG " + dir / "binkd/fifo" + ": Not a regular file\r");
}

TEST(ApplyConfiguration, ReadsBinkdsWordsAsBinkdDoes) {
  TempDir dir;
  std::filesystem::permissions(dir.path, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  // Each line: a domain's path as written in binkd's file, and the value
  // binkd uses.
  const struct {
    std::string written, value;
  } cases[] = {
      {"d:\\\\fido\\\\outbound\\\\pascalne", "d:\\fido\\outbound\\pascalne"},
      {"a\\\\\\\\b", "a\\\\b"},
      {"a\\\"b", "a\"b"},
      {"\"a b\"", "a b"},
      {"\"a\\\"b\"", "a\"b"},
      {"a\\#b", "a#b"},
      {"a#b", "a#b"},
      {"a\\ b", "a b"},
      {"a\\x41", "aA"},
      {"a\\101", "aA"},
      {"a\\tb", "a\tb"},
      {"a\\qb", "aqb"},
      {"a\\0b", "a"},
      {"a\"b c\"d", "ab cd"},
  };
  for (const auto& c : cases) {
    // The zone and the comment behind the path are part of the check: if the path ended too early
    // or too late, the next word would not be the zone 2 and reading would fail.
    WriteFile(dir / "binkd.cfg", "domain net " + c.written + " 2 # the rest is a comment\n");
    const ConfigurationRead read = ApplyConfiguration(FileOf("BINKDCONFIG " + dir / "binkd.cfg" + "\n"));
    ASSERT_FALSE(read.error) << c.written << ": " << read.error->text;
    ASSERT_EQ(read.values.domains.size(), 1u) << c.written;
    EXPECT_EQ(read.values.domains[0].outboundDir, c.value) << c.written;
  }
}

TEST(ApplyConfiguration, BinkdsFilesAreReadWithinBoundsAndNeverWaitedFor) {
  TempDir dir;
  std::filesystem::permissions(dir.path, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const std::string start = "ADDRESS 2:5020/1\nOUTBOUND /o\nBINKDCONFIG " + dir / "binkd.cfg" + "\n";
  // Returns only errors of the reading step; ValidateConfiguration is not called, so these limits
  // must take effect while the files are being read.
  const auto errorOf = [&](const std::string& cfg) {
    WriteFile(dir / "binkd.cfg", cfg);
    const ConfigurationRead read = ApplyConfiguration(FileOf(start));
    return read.error ? read.error->text : std::string();
  };
  // A sparse file of 2 GB, over the bound: refused without being read.
  {
    const int fd = ::open((dir / "huge.inc").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file without writing data. 2000 MiB are 2097152000 bytes, which still fits a
    // signed 32-bit size, so the refusal comes from the bound of 1024 KiB and not from a size that
    // overflowed.
    ASSERT_EQ(::ftruncate(fd, 2000LL * 1024 * 1024), 0);
    ::close(fd);
  }
  EXPECT_EQ(errorOf("include huge.inc\n"), "Cannot read BINKDCONFIG " + dir / "huge.inc" + ": larger than 1024 KiB\r");
  // 14 files each including the next ten times: the count of files ends it.
  for (int i = 0; i < 14; ++i) {
    std::string text;
    // No file includes itself here, so the check for loops finds nothing. Without a limit on the
    // count, f13.inc would be read 10 to the 13th times, since each of the 13 levels above it
    // multiplies the reads by ten.
    for (int k = 0; k < 10; ++k) text += "include f" + std::to_string(i + 1) + ".inc\n";
    WriteFile(dir / ("f" + std::to_string(i) + ".inc"), i == 13 ? "domain x /x 3\n" : text);
  }
  EXPECT_EQ(errorOf("include f0.inc\n"), "BINKDCONFIG reads more than 64 files:\r" + dir / "f13.inc" + "\r");
  // A kernel file whose read fails is the box, never a run-time error.
  EXPECT_EQ(errorOf("include /proc/self/mem\n"), "Cannot read BINKDCONFIG /proc/self/mem: Input/output error\r");
  // A file that has no data ready is not waited for (a pipe held open by
  // us, given by a name the kernel keeps).
  int pipeEnds[2];
  // The write end stays open and nothing is written, so a blocking read would wait without end;
  // both ends are therefore closed only after the check.
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const std::string held = "/proc/self/fd/" + std::to_string(pipeEnds[0]);
  EXPECT_EQ(errorOf("include " + held + "\n"), "Cannot read BINKDCONFIG " + held + ": Not a regular file\r");
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(ApplyConfiguration, AsRootBinkdsFilesMustBeRootsAndAreQuotedOnlyWhenPublic) {
  // The test gives files to another user, which needs root, and the rules it checks apply only to
  // a run as root.
  if (!ProcessIsPrivileged()) GTEST_SKIP() << "runs as root only";
  TempDir dir;  // root's, 0700: nobody else may read what is in it
  const std::string start = "ADDRESS 2:5020/1\nOUTBOUND /o\nBINKDCONFIG " + dir / "binkd.cfg" + "\n";
  // Unlike the helper of the test before, this one also validates, so an empty result means that
  // the whole configuration was accepted.
  const auto errorOf = [&](const std::string& cfg) {
    WriteFile(dir / "binkd.cfg", cfg);
    const ConfigurationRead read = ApplyConfiguration(FileOf(start));
    const auto error = read.error ? read.error : ValidateConfiguration(read.values);
    return error ? error->text : std::string();
  };
  // A secret value is not shown, nor the name of an include in a secret file.
  EXPECT_EQ(errorOf("domain a /a 99999\n"), "Illegal DOMAIN zone\rin " + dir / "binkd.cfg" + "\r");
  // The path is replaced by the including file and the line number, which is enough to find it;
  // the system's reason is still given.
  EXPECT_EQ(errorOf("include /root-only/secret\n"),
            "Cannot read BINKDCONFIG the include in " + dir / "binkd.cfg" + " line 1: No such file or directory\r");
  // An include another user may change, or a link that user made.
  const std::uint32_t mailer = 65534;
  WriteFile(dir / "mailers.inc", "domain evil /root-only/dir 1\n");
  // Gives the include to the user with the number 65534, whom the message further down calls
  // nobody. Being in a directory of root's does not help a file that its owner can change.
  ASSERT_EQ(::chown((dir / "mailers.inc").c_str(), mailer, mailer), 0);
  // Refused, and named by the line that names it, not by its path.
  EXPECT_EQ(errorOf("include mailers.inc\n"),
            "Cannot read BINKDCONFIG the include in " + dir / "binkd.cfg" + " line 1: not used as root\r");
  WriteFile(dir / "roots.inc", "domain evil /root-only/dir 1\n");
  ASSERT_EQ(::symlink((dir / "roots.inc").c_str(), (dir / "link.inc").c_str()), 0);
  // lchown changes the owner of the link itself, where chown would follow it and change roots.inc.
  // The target stays root's, so the refusal can only be due to the link.
  ASSERT_EQ(::lchown((dir / "link.inc").c_str(), mailer, mailer), 0);
  EXPECT_EQ(errorOf("include link.inc\n"),
            "Cannot read BINKDCONFIG the include in " + dir / "binkd.cfg" + " line 1: not used as root\r");
  // In a file everybody may read, the refusal is named whole.
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  EXPECT_EQ(errorOf("include link.inc\n"), "Cannot read BINKDCONFIG " + dir / "link.inc" + ": not used as root: " +
                                               dir / "link.inc" + " is a link made by nobody\r");
  ASSERT_EQ(::chmod(dir.path.c_str(), 0700), 0);
  // Root's own link is followed.
  ASSERT_EQ(::lchown((dir / "link.inc").c_str(), 0, 0), 0);
  // The empty text shows more than that the link was followed: the domain read through it, with
  // zone 1, also passes validation.
  EXPECT_EQ(errorOf("include link.inc\n"), "");
}
