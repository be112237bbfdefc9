// Input from the backends (and the tests' injected input): exposures, sizes
// the window system gives a frame, focus, keys, close requests, a lost
// display, and the system's signals, each turned into messages.

#include "platform/pm/pm_internal.h"
#include "platform/os/runtime.h"

namespace {

// Translates a key to WM_CHAR parameters.
void TranslateKey(unsigned char ch, PmKeyName name, USHORT modifiers, bool release, MPARAM* mp1, MPARAM* mp2) {
  struct NamedKey {
    PmKeyName name;
    USHORT vk;
    unsigned char ch;
  };
  static constexpr NamedKey named[] = {
      {PmKeyName::left, VK_LEFT, 0},         {PmKeyName::right, VK_RIGHT, 0},
      {PmKeyName::up, VK_UP, 0},             {PmKeyName::down, VK_DOWN, 0},
      {PmKeyName::home, VK_HOME, 0},         {PmKeyName::end, VK_END, 0},
      {PmKeyName::pageUp, VK_PAGEUP, 0},     {PmKeyName::pageDown, VK_PAGEDOWN, 0},
      {PmKeyName::pause, VK_BREAK, 0},       {PmKeyName::breakKey, VK_BREAK, 0},
      {PmKeyName::enter, VK_NEWLINE, 13},    {PmKeyName::keypadEnter, VK_ENTER, 13},
      {PmKeyName::escape, VK_ESC, 27},       {PmKeyName::backspace, VK_BACKSPACE, 8},
      {PmKeyName::tab, VK_TAB, 9},           {PmKeyName::insert, VK_INSERT, 0},
      {PmKeyName::del, VK_DELETE, 0},        {PmKeyName::space, VK_SPACE, ' '},
  };
  USHORT flags = modifiers & (KC_SHIFT | KC_CTRL | KC_ALT);
  USHORT vk = 0;
  for (const NamedKey& k : named)
    if (k.name == name) {
      vk = k.vk;
      ch = k.ch;
      flags |= KC_VIRTUALKEY;
    }
  if (name == PmKeyName::none && ch == ' ') {
    vk = VK_SPACE;
    flags |= KC_VIRTUALKEY;
  }
  if (ch != 0) flags |= KC_CHAR;
  if (release) flags |= KC_KEYUP;
  *mp1 = static_cast<MPARAM>(static_cast<ULONG>(flags) | (1u << 16));  // repeat count 1
  *mp2 = MPFROM2SHORT(ch, vk);
}

}  // namespace

void HandleExpose(PmWindow* client, const PmBox& box) {
  InvalidateClient(client, RectFromBox(client, box));
}

void HandleFrameConfigure(PmWindow* frame, LONG x, LONG y, LONG cx, LONG cy, bool moved, LONG* takenCx,
                          LONG* takenCy) {
  // The frame procedure adjusts a new size only: a move alone is taken as it is.
  MoveFrame(frame, SWP_SIZE | (moved ? SWP_MOVE : 0), x, y, cx, cy, cx != frame->cx || cy != frame->cy);
  *takenCx = frame->cx;
  *takenCy = frame->cy;
}

void HandleFocus(PmWindow* client, bool gained) {
  if (gained) {
    if (layer.focusClient == client) return;
    if (layer.focusClient != nullptr) {
      PmWindow* old = layer.focusClient;
      layer.focusClient = nullptr;
      WinSendMsg(old, WM_SETFOCUS, reinterpret_cast<MPARAM>(client), MPFROM2SHORT(0, 0));
    }
    layer.focusClient = client;
    WinSendMsg(client, WM_SETFOCUS, 0, MPFROM2SHORT(1, 0));
  } else {
    if (layer.focusClient != client) return;
    layer.focusClient = nullptr;
    WinSendMsg(client, WM_SETFOCUS, 0, MPFROM2SHORT(0, 0));
  }
}


void HandleKey(PmWindow* client, unsigned char ch, PmKeyName name, USHORT modifiers, bool release) {
  MPARAM mp1, mp2;
  TranslateKey(ch, name, modifiers, release, &mp1, &mp2);
  WinPostMsg(client, WM_CHAR, mp1, mp2);
}

void HandleWheel(PmWindow* client, int rows) {
  // The wheel works the vertical scroll bar, a line at a time, as the
  // scroll keys do.
  const USHORT command = rows < 0 ? SB_LINEUP : SB_LINEDOWN;
  for (int i = 0; i < (rows < 0 ? -rows : rows); ++i) WinPostMsg(client, WM_VSCROLL, 0, MPFROM2SHORT(0, command));
}

bool HandleCloseRequest(PmWindow* frame) {
  if (!frame->closeEnabled || frame->client == nullptr) return false;
  return WinPostMsg(frame->client, WM_CLOSE, 0, 0) != 0;
}

void HandleConnectionLost() { WinPostMsg(nullptr, WM_QUIT, 0, 0); }

PmWindow* FocusClient() { return layer.focusClient != nullptr && layer.focusClient->alive ? layer.focusClient : nullptr; }

namespace {

// A quit request becomes WM_QUIT; a break, Ctrl+C for the client with the
// focus (or the first shown one).
void TakeSignal(bool quit) {
  if (quit) {
    WinPostMsg(nullptr, WM_QUIT, 0, 0);
    return;
  }
  PmWindow* target = FocusClient();
  if (target == nullptr)
    for (PmWindow* f : layer.liveFrames)
      if (f->client != nullptr && f->visible) {
        target = f->client;
        break;
      }
  if (target != nullptr) HandleKey(target, 'c', PmKeyName::none, KC_CTRL, false);
}

}  // namespace

void HandleSignals() { TakeSignals(TakeSignal); }
