/*
 * Checks how address text becomes zone, net, node and point numbers with a domain name, and how
 * the numbers are written back. ParseAddress gives numbers even for malformed text, so the odd
 * rows pin exactly which fields fall to 0. Whether a text may be used at all is a separate
 * question, answered by IsUsableAddress from the text itself. DecimalText is checked for its
 * padding.
 */
#include <gtest/gtest.h>
#include <string>

#include "poll/address.h"

TEST(ParseAddress, ReadsFieldsAsTheTableSays) {
  struct Case {
    std::string text;
    std::uint16_t zone, net, node, point;
    std::string formatted;
  };
  // A number keeps its low 16 bits: 70000 gives 70000 - 65536 = 4464, and 2147483647 gives 65535.
  // From 2147483648 on, the rows expect 0. A field that is just '*' gives 65535, but '2*3' gives
  // 0.
  const Case cases[] = {
      {"7:4660/22136", 7, 4660, 22136, 0, "7:4660/22136.0"},
      {"7:4660/22136.5", 7, 4660, 22136, 5, "7:4660/22136.5"},
      {"7:4660/22136@fidonet", 7, 4660, 22136, 0, "7:4660/22136.0"},
      {"7:4660/22136.5@fidonet", 7, 4660, 22136, 5, "7:4660/22136.5"},
      {"4660/22136", 0, 22136, 0, 0, "0:22136/0.0"},
      {"7:4660", 7, 4660, 0, 0, "7:4660/0.0"},
      {"7:4660/", 7, 4660, 0, 0, "7:4660/0.0"},
      {"7:4660/22136.", 7, 4660, 22136, 0, "7:4660/22136.0"},
      {"7:*/22136", 7, 65535, 22136, 0, "7:65535/22136.0"},
      {"7:4660/*", 7, 4660, 65535, 0, "7:4660/65535.0"},
      {"*", 65535, 0, 0, 0, "65535:0/0.0"},
      {"7:4660/2*3", 7, 4660, 0, 0, "7:4660/0.0"},
      {" 7:4660/22136", 7, 4660, 22136, 0, "7:4660/22136.0"},
      {"7: 4660/ 22136", 7, 4660, 22136, 0, "7:4660/22136.0"},
      {"7:4660/22136 ", 7, 4660, 0, 0, "7:4660/0.0"},
      {"7:4660/22136 5", 7, 4660, 0, 5, "7:4660/0.5"},
      {"7 :4660/22136", 0, 0, 0, 22136, "0:0/0.22136"},
      {"\t7:4660/22136", 0, 0, 0, 22136, "0:0/0.22136"},
      {"7:4660.22136", 7, 0, 22136, 0, "7:0/22136.0"},
      {"7:4660/22x36", 7, 4660, 0, 36, "7:4660/0.36"},
      {"7:4660/22136x", 7, 4660, 0, 0, "7:4660/0.0"},
      {"7:4660/22136:5", 7, 4660, 0, 5, "7:4660/0.5"},
      {"7:4660/22136.5.6", 7, 4660, 22136, 0, "7:4660/22136.0"},
      {"-7:4660/22136", 0, 0, 0, 22136, "0:0/0.22136"},
      {"07:04660/022136", 7, 4660, 22136, 0, "7:4660/22136.0"},
      {"70000:1/1", 4464, 1, 1, 0, "4464:1/1.0"},
      {"2147483647:1/1", 65535, 1, 1, 0, "65535:1/1.0"},
      {"2147483648:1/1", 0, 1, 1, 0, "0:1/1.0"},
      {"99999999999999999999:1/1", 0, 1, 1, 0, "0:1/1.0"},
      {"0:0/0.0", 0, 0, 0, 0, "0:0/0.0"},
      {"", 0, 0, 0, 0, "0:0/0.0"},
      {"abc", 0, 0, 0, 0, "0:0/0.0"},
      {"2:5020/1@FidoNet", 2, 5020, 1, 0, "2:5020/1.0"},
  };
  for (const auto& c : cases) {
    NodeAddress a = ParseAddress(c.text);
    EXPECT_EQ(a.zone, c.zone) << c.text;
    EXPECT_EQ(a.net, c.net) << c.text;
    EXPECT_EQ(a.node, c.node) << c.text;
    EXPECT_EQ(a.point, c.point) << c.text;
    EXPECT_EQ(FormatAddress(a), c.formatted) << c.text;
  }
}

TEST(DecimalText, PadsToWidth) {
  EXPECT_EQ(DecimalText(-5, 0), "-5");
  EXPECT_EQ(DecimalText(42, 5), "   42");
  EXPECT_EQ(DecimalText(2000, 0), "2000");
}

TEST(ParseAddress, KeepsTheDomainAsWritten) {
  EXPECT_EQ(ParseAddress("21:1/100@fsxNet").domain, "fsxNet");
  EXPECT_EQ(ParseAddress("21:1/100.5@fsxnet").point, 5);
  EXPECT_EQ(ParseAddress("21:1/100").domain, "");
  EXPECT_EQ(ParseAddress("21:1/100@").domain, "");
  // A domain of exactly kMaxDomain characters is still accepted; one more makes the whole address
  // unusable.
  EXPECT_TRUE(IsUsableAddress("21:1/100@" + std::string(kMaxDomain, 'd')));
  EXPECT_FALSE(IsUsableAddress("21:1/100@" + std::string(kMaxDomain + 1, 'd')));
  // Letter case does not count, but the whole name must match: a common beginning is not enough.
  EXPECT_TRUE(SameDomain("FidoNet", "fidonet"));
  EXPECT_FALSE(SameDomain("fidonet", "fidonet2"));
}

// ParseAddress would reduce a larger number to 16 bits, as it turns 70000 into 4464, so the limit
// has to be checked on the text. It goes by value and not by digit count: 00065535 passes with its
// leading zeros.
TEST(IsUsableAddress, EachFieldTakesUpTo65535AndNoMore) {
  const struct {
    const char* text;
    bool usable;
  } cases[] = {
      {"65535:1/1", true},   {"65536:1/1", false}, {"1:65535/1", true}, {"1:65536/1", false},
      {"1:1/65535", true},   {"1:1/65536", false}, {"1:1/1.65536", true},  // the point does not decide
      {"1:1/00065535", true}, {"1:1/00065536", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsableAddress(c.text), c.usable) << c.text;
}
