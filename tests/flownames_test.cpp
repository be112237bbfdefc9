// Names in the outbound: zone directories and flow files.
#include <gtest/gtest.h>

#include "poll/flownames.h"

namespace {

Configuration Zone7(const std::string& outbound) {
  Configuration config;
  config.ownAddress = ParseAddress("7:4660/1");
  config.outboundDir = outbound;
  return config;
}

}  // namespace

TEST(HexField, GivesExactlyTheLowDigits) {
  EXPECT_EQ(HexField(291, 4), "0123");
  EXPECT_EQ(HexField(43981, 4), "abcd");
  EXPECT_EQ(HexField(8, 3), "008");
  EXPECT_EQ(HexField(4097, 3), "001");
  EXPECT_EQ(HexField(65535, 1), "f");
}

TEST(ZoneDirectory, UsesEnoughDigitsForEveryZone) {
  const Configuration config = Zone7("/out");
  EXPECT_EQ(ZoneDirectory(config, 7), "/out");
  EXPECT_EQ(ZoneDirectory(config, 8), "/out.008");
  EXPECT_EQ(ZoneDirectory(config, 4095), "/out.fff");
  EXPECT_EQ(ZoneDirectory(config, 4097), "/out.1001");  // never zone 1's directory
  EXPECT_EQ(ZoneDirectory(config, 65535), "/out.ffff");
}

TEST(FlowFileName, NamesNetAndNodeInTheZonesDirectoryWithTheFlavour) {
  Configuration config = Zone7("/spool/out");
  auto flowFile = [&](const char* text) {
    const NodeAddress address = ParseAddress(text);
    return FlowFileName(config, ZoneDirectory(config, address.zone), address);
  };
  EXPECT_EQ(flowFile("7:4660/22136.5"), "/spool/out/12345678.clo");
  EXPECT_EQ(flowFile("1:275/89"), "/spool/out.001/01130059.clo");
  config.flowExtension = "Hlo";
  EXPECT_EQ(flowFile("8:*/0"), "/spool/out.008/ffff0000.Hlo");
}

TEST(UpperCaseVariant, RaisesOnlyTheFlowFilesOwnName) {
  EXPECT_EQ(UpperCaseVariant("/spool/out.abc/0123abcd.hlo"), "/spool/out.abc/0123ABCD.HLO");
  EXPECT_EQ(UpperCaseVariant("0123abcd.clo"), "0123ABCD.CLO");
  EXPECT_EQ(UpperCaseVariant("/a/"), "/a/");
}
