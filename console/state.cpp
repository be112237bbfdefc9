#include "console/state.h"

std::int32_t screenCols = 80;
std::int32_t screenRows = 24;
char* cellBuffer = nullptr;
std::int32_t topSlot = 0;
std::int32_t cursorCol = 0;
std::int32_t cursorRow = 0;

std::int32_t viewCol = 0;
std::int32_t viewRow = 0;
std::int32_t clientCols = 0;
std::int32_t clientRows = 0;
std::int32_t maxViewCol = 0;
std::int32_t maxViewRow = 0;
std::int32_t clientHeight = 0;
std::int32_t charWidth = 0;
std::int32_t charHeight = 0;
std::int32_t charDescent = 0;
std::int32_t maxFrameWidth = 0;
std::int32_t maxFrameHeight = 0;

bool followOutput = true;
bool ctrlZEndsInput = false;
bool breakAllowed = true;

char typeAhead[kTypeAheadSize];
std::int32_t typeAheadCount = 0;

bool consoleReady = false;
bool hasFocus = false;
bool awaitingKey = false;
bool inPaint = false;

LONG textColor = CLR_DARKBLUE;
LONG backColor = CLR_PALEGRAY;
FATTRS fontAttrs = {56, 0, 1, "System VIO", 0, 0, 10, 6, 0, 0};
LONG fontId = 1;
ULONG frameFlags = 0x1C3B;
ULONG frameShowFlags = SWP_SIZE | SWP_MOVE | SWP_SHOW;
LONG frameX = 0x8000, frameY = 0x8000, frameWidth = 0x8000, frameHeight = 0x8000;
std::string titleText;
const char* const windowClassName = "QelWindow";

HAB anchorBlock = 0;
HMQ messageQueue = 0;
HWND frameWindow = nullptr;
HWND clientWindow = nullptr;
HWND vScrollBar = nullptr;
HWND hScrollBar = nullptr;
HPS presSpace = nullptr;
RECTL updateRect = {0, 0, 0, 0};
PFNWP prevFrameProc = nullptr;
LONG desktopWidth = 0;
LONG desktopHeight = 0;
