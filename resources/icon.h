// The program icon (resource 11000): a yellow flag on a pole over dark blue,
// 32 x 32, one character per pixel; the palette below gives the colours.
// Drawn for this program; the picture can be edited here directly. Used by
// the X11 backend for the frame's icon.
#pragma once

inline constexpr int kIconWidth = 32, kIconHeight = 32;

// Palette: character, ARGB.
struct IconColor {
  char key;
  unsigned int argb;
};
inline constexpr IconColor kIconPalette[] = {
    {'b', 0xFF000080u}, {'y', 0xFFFFFF00u}, {'w', 0xFFCCCCCCu}, {'k', 0xFF000000u},
};

inline constexpr const char* kIconPixels[kIconHeight] = {
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
    "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbbbbbbbbbbbbbbbybbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbyyyyyyybbbbbk",
    "kbbbbbbbwwybbbbbbbyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyybyyyyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyyyyyyyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyyyyybyyyybbbbk",
    "kbbbbbbbwwyyyyyyyyybbbbbbbybbbbk",
    "kbbbbbbbwwbyyyyyyybbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbybbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbwwbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbwwwwwwwwbbbbbbbbbbbbbbbbbbk",
    "kbbbbwwwwwwwwbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk",
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
};
