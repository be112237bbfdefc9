// The message box's layout on its own, without a display: the text's lines,
// their wrapping to the work area, the box's size and where the button goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/pm_x11_box_layout.h"

namespace {

// A work area wider than any text below needs.
constexpr LONG kWideArea = 4000;

BoxMetrics Metrics(LONG areaWidth, bool hasIcon = false, LONG scale = 1) {
  BoxMetrics m;
  m.cellWidth = 8 * scale;
  m.cellHeight = 16 * scale;
  m.scale = scale;
  m.areaWidth = areaWidth;
  m.hasIcon = hasIcon;
  return m;
}

// The text's characters other than blanks and line ends, in order: what must
// survive wrapping.
std::string Visible(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\r' && c != '\n') out += c;
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

TEST(BoxLayout, LinesEndAtCrOrLfOrBoth) {
  struct Row {
    const char* text;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"one", {"one"}},
      {"", {""}},
      {"one\rtwo", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\rtwo", {"one", "", "two"}},
      {"one\n\rtwo", {"one", "", "two"}},
      {"one\r", {"one", ""}},
  };
  const BoxLayout single = LayOutMessageBox("one", Metrics(kWideArea));
  for (const Row& row : rows) {
    const BoxLayout layout = LayOutMessageBox(row.text, Metrics(kWideArea));
    EXPECT_EQ(layout.lines, row.lines) << "text " << testing::PrintToString(std::string(row.text));
    // Each further line makes the box one cell row taller, and nothing else.
    const auto extra = static_cast<LONG>(row.lines.size()) - 1;
    EXPECT_EQ(layout.height, single.height + extra * 16) << testing::PrintToString(std::string(row.text));
    EXPECT_EQ(layout.width, single.width) << testing::PrintToString(std::string(row.text));
  }
}

TEST(BoxLayout, PartsStayInsideTheBoxWithTheButtonCentredBelowTheText) {
  struct Row {
    const char* what;
    std::string text;
    BoxMetrics metrics;
  };
  const std::string longLine(120, 'x');
  const std::string sentence = "The poll for 2:5020/1 was placed in the outbound of the own zone, as a crash flow file.";
  const Row rows[] = {
      {"short", "OK", Metrics(kWideArea)},
      {"long line", longLine, Metrics(kWideArea)},
      {"wrapped sentence", sentence, Metrics(400)},
      {"wrapped word", longLine, Metrics(400)},
      {"several lines", "first\rsecond line\rthird", Metrics(kWideArea)},
      {"icon", "Warning", Metrics(kWideArea, true)},
      {"icon, several lines", "a\rb\rc\rd", Metrics(kWideArea, true)},
      {"icon, wrapped", sentence, Metrics(400, true)},
      {"scale 2", sentence, Metrics(kWideArea, true, 2)},
      {"scale 2, wrapped", sentence, Metrics(900, true, 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const BoxMetrics& m = row.metrics;
    const BoxLayout layout = LayOutMessageBox(row.text.c_str(), m);
    std::size_t longest = 0;
    for (const std::string& l : layout.lines) longest = std::max(longest, l.size());
    const LONG textRight = layout.textLeft + static_cast<LONG>(longest) * m.cellWidth;
    const LONG textBottom = layout.textTop + static_cast<LONG>(layout.lines.size()) * m.cellHeight;
    // The text inside the box, as far from its right edge at least as from
    // its top.
    EXPECT_GT(layout.textLeft, 0);
    EXPECT_GT(layout.textTop, 0);
    EXPECT_LE(textRight, layout.width - layout.textTop);
    // Wrapped or not, the box fits the work area and the text is whole.
    EXPECT_LE(layout.width, m.areaWidth);
    EXPECT_EQ(Visible(Joined(layout.lines)), Visible(row.text));
    // The button: centred, below the text, inside the box, above its bottom.
    EXPECT_LE(std::abs(layout.button.x0 - (layout.width - layout.button.x1)), 1);
    EXPECT_GT(layout.button.x1, layout.button.x0);
    EXPECT_GE(layout.button.y0, textBottom);
    EXPECT_GT(layout.button.y1, layout.button.y0);
    EXPECT_LT(layout.button.y1, layout.height);
    // The icon left of the text and above the button; none without it.
    if (m.hasIcon) {
      EXPECT_EQ(layout.icon.x1 - layout.icon.x0, 32 * m.scale);
      EXPECT_EQ(layout.icon.y1 - layout.icon.y0, 32 * m.scale);
      EXPECT_LE(layout.icon.x1, layout.textLeft);
      EXPECT_LE(layout.icon.y1, layout.button.y0);
    } else {
      EXPECT_EQ(layout.icon.x1 - layout.icon.x0, 0);
    }
  }
}

TEST(BoxLayout, LongLinesWidenTheBoxBeyondItsLeastWidth) {
  // Widths of boxes for a line of n characters, in a wide work area.
  struct Row {
    std::size_t shorter, longer;
    bool wider;  // false: both at the box's least width
  };
  const Row rows[] = {
      {0, 2, false}, {2, 10, false}, {40, 41, true}, {40, 100, true}, {100, 300, true},
  };
  for (const Row& row : rows) {
    const BoxLayout a = LayOutMessageBox(std::string(row.shorter, 'x').c_str(), Metrics(kWideArea));
    const BoxLayout b = LayOutMessageBox(std::string(row.longer, 'x').c_str(), Metrics(kWideArea));
    if (row.wider)
      EXPECT_EQ(b.width - a.width, static_cast<LONG>(row.longer - row.shorter) * 8)
          << row.shorter << " and " << row.longer << " characters";
    else
      EXPECT_EQ(b.width, a.width) << row.shorter << " and " << row.longer << " characters";
  }
  // The least width holds the button with its margins whatever the text.
  const BoxLayout empty = LayOutMessageBox("", Metrics(kWideArea));
  EXPECT_GE(empty.width, (empty.button.x1 - empty.button.x0) + 2 * empty.textLeft);
}

TEST(BoxLayout, WrapsAtBlanksAndCutsOnlyWordsThatDoNotFit) {
  // 400 pixels leave 46 cells for the text (16-pixel margins); 60 pixels
  // leave three, and a line still holds eight characters.
  struct Row {
    const char* text;
    LONG areaWidth;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk", 400,
       {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii", "jjjj kkkk"}},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 400,
       {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaa"}},
      {"short\raaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj", 400,
       {"short", "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii", "jjjj"}},
      {"abcdefghijklmnopqrst", 60, {"abcdefgh", "ijklmnop", "qrst"}},
      {"ab cdefghijk lm", 60, {"ab", "cdefghij", "k lm"}},
  };
  for (const Row& row : rows) {
    const BoxLayout layout = LayOutMessageBox(row.text, Metrics(row.areaWidth));
    EXPECT_EQ(layout.lines, row.lines) << row.text << " in " << row.areaWidth;
  }
}

}  // namespace
