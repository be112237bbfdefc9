// Where the console's view of the screen buffer goes: sizes, scroll ranges,
// moving the view, scroll-bar commands and scroll keys. Called by the window
// procedure and the text device.
#pragma once

#include <cstdint>

#include "platform/pm/pm.h"

// Scroll actions: the scroll-bar commands SB_LINEUP .. SB_SLIDERPOSITION, and
// two that only scroll keys give: to the start and to the end of the range.
constexpr std::int32_t kScrollToStart = 8, kScrollToEnd = 9;

// Which scroll bar a command or key moves.
constexpr std::uint8_t kHorizontalBar = 0, kVerticalBar = 1;

// One scroll key: virtual key, Ctrl held (1) or not (0), bar (kHorizontalBar or
// kVerticalBar) and scroll action.
struct ScrollKeyEntry {
  std::uint8_t virtualKey, ctrl, bar, action;
};
extern const ScrollKeyEntry scrollKeyTable[12];

// New client size in pixels: visible cells, scroll ranges, origin lowered to
// the ranges, scroll bars, the view brought to the cursor. The caller takes
// the caret away meanwhile.
void ResizeClient(std::int32_t width, std::int32_t height);

// Scroll bars show the origin, the range 0..max(range, 1) and the visible part.
void UpdateScrollBars();

// Moves the view on bar (kHorizontalBar or kVerticalBar) by action.
void ScrollCommand(std::int32_t bar, std::int32_t action, std::int32_t sliderPos);

// The new position on an axis for action: SB_LINEUP -1, SB_LINEDOWN +1,
// SB_PAGEUP -page, SB_PAGEDOWN +page, SB_SLIDERPOSITION the slider position,
// kScrollToStart 0, kScrollToEnd range, any other unchanged.
std::int32_t NewScrollPosition(std::int32_t action, std::int32_t sliderPos, std::int32_t pos, std::int32_t page,
                               std::int32_t range);

// Runs the first scrollKeyTable entry for virtualKey with this Ctrl state.
void ScrollKey(USHORT virtualKey, bool ctrl);

// Moves the view origin to (col, row) within its limits, scrolling the window
// contents and repainting the uncovered area.
void ScrollViewTo(std::int32_t col, std::int32_t row);

// Moves the view as little as needed to show the cursor cell.
void FollowCursor();
