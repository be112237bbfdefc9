// The headless backend: no display, so every operation does nothing. The
// layer keeps the clients' pixels itself when tests ask for them.
#include "platform/pm/pm_internal.h"

namespace {

bool NoDisplay() { return false; }
void Nothing() {}
void NothingForFrame(PmWindow*) {}
// The caller's values stand, so they must be set before the call.
void NoScreenSize(LONG*, LONG*) {}
void NoPlacing(PmWindow*, bool, bool) {}
void NoFill(PmWindow*, const PmBox&, std::uint32_t) {}
void NoInvert(PmWindow*, const PmBox&) {}
void NoText(PmWindow*, LONG, LONG, LONG, const char*, const PmBox&, std::uint32_t, std::uint32_t) {}
void NoCopy(PmWindow*, const PmBox&, LONG, LONG) {}
void NoShowing(bool) {}
// No descriptor to wait on.
int NoConnection() { return -1; }
// Returns at once whatever the style asks, since nobody could dismiss a box here.
ULONG AnswerOk(PmWindow*, const char*, const char*, ULONG) { return MBID_OK; }
// False tells the caller that out was not filled.
bool NoArea(PmWindow*, const PmBox&, std::uint32_t*) { return false; }

// Every operation has a function, because callers such as InvertCaret call through the table
// without a null test.
constexpr PmBackend kHeadless = {
    .hasDisplay = NoDisplay,
    .close = Nothing,
    .screenSize = NoScreenSize,
    .createFrame = NothingForFrame,
    .destroyFrame = NothingForFrame,
    .placeFrame = NoPlacing,
    .showFrame = NothingForFrame,
    .setCloseEnabled = NothingForFrame,
    .setMaxSize = NothingForFrame,
    .fillBox = NoFill,
    .invertBox = NoInvert,
    .drawText = NoText,
    .copyBox = NoCopy,
    .showDrawing = NoShowing,
    .processEvents = Nothing,
    .connectionFd = NoConnection,
    .inputQueued = [] { return false; },
    .flush = Nothing,
    .sync = Nothing,
    .bell = Nothing,
    .messageBox = AnswerOk,
    .readArea = NoArea,
    .displayScale = [] { return 1; },
};

}  // namespace

// The table is a compile-time constant, so the reference is good even while PmLayer's default
// backend pointer is set during static initialisation.
const PmBackend& HeadlessBackend() { return kHeadless; }
