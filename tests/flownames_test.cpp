// Names in the outbound: zone directories and flow files.
#include <gtest/gtest.h>
#include <vector>

#include "poll/flownames.h"
#include "tests/zone_directory.h"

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

namespace {

// The flow file that text polls in config, or "" when its network is unknown.
std::string FlowFileOf(const Configuration& config, const std::string& text) {
  const NodeAddress address = ParseAddress(text);
  const std::optional<Outbound> outbound = ChooseOutbound(config, address);
  return outbound ? FlowFileName(config, ZoneDirectory(*outbound, address.zone), address) : "";
}

Configuration Networks(const std::string& ownAddress, const std::vector<DomainLine>& domains) {
  Configuration config;
  config.ownAddress = ParseAddress(ownAddress);
  config.outboundDir = "/spool/outb";
  config.domains = domains;
  return config;
}

}  // namespace

TEST(ChooseOutbound, PicksTheNetworkByDomainOrDefaultZone) {
  const DomainLine fsxnet{"fsxnet", "/spool/fsx", 21, "", ""};
  const DomainLine fsx{"FSX", "", 0, "fsxNet", ""};
  const DomainLine big{"big", "/spool/big", 4097, "", ""};
  const DomainLine other21{"othernet", "/spool/other", 21, "", ""};
  const DomainLine fido{"fido", "", 0, "FidoNet", ""};
  const struct {
    Configuration config;
    std::string text, flow;
  } cases[] = {
      // No networks configured: everything in OUTBOUND, a domain ignored, as always.
      {Networks("2:5020/1", {}), "21:1/100@fsxnet", "/spool/outb.015/00010064.clo"},
      {Networks("2:5020/1", {}), "2:5020/100@anything", "/spool/outb/139c0064.clo"},
      // A DOMAIN line: its domain, in any case, and its alias go to its tree.
      {Networks("2:5020/1", {fsxnet, fsx}), "21:1/100@fsxnet", "/spool/fsx/00010064.clo"},
      {Networks("2:5020/1", {fsxnet, fsx}), "21:1/100@FSXNET", "/spool/fsx/00010064.clo"},
      {Networks("2:5020/1", {fsxnet, fsx}), "21:1/100@fsx", "/spool/fsx/00010064.clo"},
      {Networks("2:5020/1", {fsxnet, fsx}), "21:1/100.7@fsx", "/spool/fsx/00010064.clo"},
      // Other zones of that network beside its tree, as the mailer names them.
      {Networks("2:5020/1", {fsxnet}), "3:1/1@fsxnet", "/spool/fsx.003/00010001.clo"},
      {Networks("2:5020/1", {fsxnet}), "4097:1/1@fsxnet", "/spool/fsx.1001/00010001.clo"},
      // Without a domain: the one network of that default zone, else OUTBOUND.
      {Networks("2:5020/1", {fsxnet}), "21:1/100", "/spool/fsx/00010064.clo"},
      {Networks("2:5020/1", {fsxnet}), "2:5020/100", "/spool/outb/139c0064.clo"},
      {Networks("2:5020/1", {fsxnet}), "1:275/89", "/spool/outb.001/01130059.clo"},
      {Networks("2:5020/1", {fsxnet, other21}), "21:1/100", "/spool/outb.015/00010064.clo"},
      {Networks("2:5020/1", {big}), "4097:1/1", "/spool/big/00010001.clo"},
      // An unknown domain, once networks are configured, is no network to poll in.
      {Networks("2:5020/1", {fsxnet}), "2:5020/100@fidonet", ""},
      // ADDRESS with a domain: that domain is OUTBOUND's network, with ADDRESS's zone.
      {Networks("2:5020/1@FidoNet", {}), "2:5020/100@fidonet", "/spool/outb/139c0064.clo"},
      {Networks("2:5020/1@FidoNet", {}), "1:275/89@fidonet", "/spool/outb.001/01130059.clo"},
      {Networks("2:5020/1@FidoNet", {}), "21:1/100@fsxnet", ""},
      {Networks("2:5020/1@FidoNet", {fido}), "2:5020/100@fido", "/spool/outb/139c0064.clo"},
      {Networks("2:5020/1@FidoNet", {fsxnet}), "21:1/100", "/spool/fsx/00010064.clo"},
      // Zone 2 claimed by OUTBOUND's network and by a DOMAIN line: OUTBOUND.
      {Networks("2:5020/1@fidonet", {{"other", "/spool/other", 2, "", ""}}), "2:5020/100", "/spool/outb/139c0064.clo"},
      {Networks("2:5020/1", {{"other", "/spool/other", 2, "", ""}}), "2:5020/100", "/spool/other/139c0064.clo"},
  };
  for (const auto& c : cases) EXPECT_EQ(FlowFileOf(c.config, c.text), c.flow) << c.text;
}
