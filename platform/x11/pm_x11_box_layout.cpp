// The message box's layout from its text and the font's cell (see
// pm_x11_box_layout.h); drawn by pm_x11_box.cpp.
#include "platform/x11/pm_x11_box_layout.h"

#include <algorithm>

namespace {

std::vector<std::string> SplitLines(const char* text) {
  std::vector<std::string> lines(1);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\r') {
      lines.emplace_back();
      if (p[1] == '\n') ++p;
    } else if (*p == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += *p;
    }
  }
  return lines;
}

// Lines longer than maxChars broken into more lines, at the last blank that
// fits where there is one: the text stays whole, however narrow the screen.
std::vector<std::string> WrapLines(const std::vector<std::string>& lines, std::size_t maxChars) {
  std::vector<std::string> wrapped;
  for (std::string line : lines) {
    while (line.size() > maxChars) {
      std::size_t cut = line.rfind(' ', maxChars);
      if (cut == std::string::npos || cut == 0) cut = maxChars;
      wrapped.push_back(line.substr(0, cut));
      line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
    }
    wrapped.push_back(line);
  }
  return wrapped;
}

}  // namespace

BoxLayout LayOutMessageBox(const char* text, const BoxMetrics& metrics) {
  // Everything grows with the text's scale on a dense screen.
  const LONG s = metrics.scale;
  const LONG margin = 16 * s, iconSize = 32 * s, iconSpace = metrics.hasIcon ? 48 * s : 0, minWidth = 200 * s;
  const LONG buttonWidth = 80 * s, buttonHeight = 28 * s;
  const LONG room = metrics.areaWidth - 2 * margin - iconSpace;
  BoxLayout layout;
  layout.lines =
      WrapLines(SplitLines(text), static_cast<std::size_t>(std::max<LONG>(room / metrics.cellWidth, 8)));
  std::size_t longest = 0;
  for (const std::string& l : layout.lines) longest = std::max(longest, l.size());
  const LONG textWidth = static_cast<LONG>(longest) * metrics.cellWidth;
  layout.width = std::max<LONG>(margin * 2 + iconSpace + textWidth, buttonWidth + 2 * margin);
  layout.width = std::max<LONG>(layout.width, minWidth);
  const LONG textHeight = std::max<LONG>(static_cast<LONG>(layout.lines.size()) * metrics.cellHeight,
                                         metrics.hasIcon ? iconSize : 0);
  layout.height = margin + textHeight + margin + buttonHeight + margin;
  layout.textLeft = margin + iconSpace;
  layout.textTop = margin;
  if (metrics.hasIcon) layout.icon = {margin, margin, margin + iconSize, margin + iconSize};
  layout.button = {(layout.width - buttonWidth) / 2, layout.height - margin - buttonHeight,
                   (layout.width + buttonWidth) / 2, layout.height - margin};
  return layout;
}
