// The console's window side: the client window procedure, painting from the
// screen buffer, drawing what writing changed, the caret, key routing, the
// system menu, the way out by the break keys, teardown, and the frame
// subclass that keeps the frame from growing beyond the buffer. Called by
// the lifecycle and the text device.
#pragma once

#include <cstdint>

#include "platform/pm/pm.h"

// The window procedure of the console window class.
MRESULT ConsoleWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The frame subclass: clamps sizes and the tracking limit to the maximum
// frame size; every message is first handled by the previous frame procedure.
MRESULT ConsoleFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// A presentation space with the console font, colours and an opaque
// background in presSpace; always paired, never nested.
void BeginDrawing();
void EndDrawing();

// The caret: a flashing bar two pixels high across the bottom of the cursor's cell.
void ShowTextCursor();
void RemoveTextCursor();

// Releases the screen buffer, puts the cursor home and posts WM_QUIT; only
// while the console is ready.
void TeardownConsole();

// Cell size and maximum frame size from the console font.
void MeasureFont();

// Repaints the update rectangle from the buffer and fills what lies beyond it.
void PaintConsole();

// Draws columns left .. right-1 of the cursor row from the buffer.
void DrawRowSpan(std::int32_t left, std::int32_t right);

// Ends the cursor row: draws the pending span (and resets it), moves the
// cursor to the start of the next row, scrolling the window with the buffer
// when the last row is passed.
void LineBreak(std::int32_t& pendingLeft, std::int32_t& pendingRight);

// Enables or disables an item of the frame's system menu.
void EnableSystemMenuItem(USHORT item, bool enable);

// Ends the program as run-time error 2000 (the break keys, a quit request),
// the caret taken away first.
[[noreturn]] void ConsoleQuit();
