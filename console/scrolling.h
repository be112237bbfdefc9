// Where the console's view of the screen buffer goes: sizes, scroll ranges,
// scroll-bar commands and scroll keys.
#pragma once

#include <cstdint>

#include "platform/pm.h"

// One scroll key: virtual key, Ctrl held (1) or not (0), bar (0 horizontal,
// 1 vertical) and action code.
struct ScrollKeyEntry {
  std::uint8_t virtualKey, ctrl, bar, action;
};
extern const ScrollKeyEntry scrollKeyTable[12];

// New client size in pixels: visible cells, scroll ranges, origin lowered to
// the ranges, scroll bars, the view brought to the cursor.
void ResizeClient(std::int32_t width, std::int32_t height);

// Scroll bars show the origin, the range 0..max(range, 1) and the visible part.
void UpdateScrollBars();

// Moves the view on bar (0 horizontal, 1 vertical) by action.
void ScrollCommand(std::int32_t bar, std::int32_t action, std::int32_t sliderPos);

// The new position on an axis for action: 1 -1, 2 +1, 3 -page, 4 +page,
// 6 the slider position, 8 0, 9 range, any other unchanged.
std::int32_t NewScrollPosition(std::int32_t action, std::int32_t sliderPos, std::int32_t pos, std::int32_t page,
                               std::int32_t range);

// Runs the first scrollKeyTable entry for virtualKey with this Ctrl state.
void ScrollKey(USHORT virtualKey, bool ctrl);
