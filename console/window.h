// The console's window side: the client window procedure, painting from the
// screen buffer, the caret, key routing, teardown, and the frame subclass
// that keeps the frame from growing beyond the buffer.
#pragma once

#include "platform/pm.h"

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
