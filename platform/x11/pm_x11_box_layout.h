// The message box's layout: its text in lines, wrapped to the work area,
// and where the icon, the text and the OK button go in a box sized from the
// text and the font's cell. No X here: pm_x11_box.cpp draws what it gives,
// and it is tested on its own.
#pragma once

#include <string>
#include <vector>

#include "platform/pm/pm_internal.h"

// What the layout is made from besides the text.
struct BoxMetrics {
  LONG cellWidth = 8, cellHeight = 16;  // the font's cell, in pixels
  LONG scale = 1;                       // margins, icon and button grow with the text's scale
  LONG areaWidth = 0;                   // the work area the box is to fit into
  bool hasIcon = false;                 // room for the style's icon left of the text
};

// Where the parts of a box go, in pixels from its top left.
struct BoxLayout {
  std::vector<std::string> lines;  // the text's lines as shown, wrapped
  LONG width = 0, height = 0;      // the box
  LONG textLeft = 0, textTop = 0;  // the first line's first cell
  PmBox icon{};                    // the icon's square (empty without one)
  PmBox button{};                  // the OK button
};

// Lays out a box for text, whose lines end at CR, LF or CR LF: lines longer
// than the work area leaves room for are broken at a blank (never cut), the
// box is at least wide enough for its longest line, the button and a
// minimum width, and the button is centred below the text.
BoxLayout LayOutMessageBox(const char* text, const BoxMetrics& metrics);
