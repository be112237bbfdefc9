// The X11 backend's keyboard: key events turned into the layer's keys (named
// keys, Latin-1 characters, the keypad's digits) with their modifiers, and
// the copy keys that take the selection.
#include <X11/keysym.h>

#include "platform/x11/pm_x11_internal.h"

namespace {

USHORT ModifiersOf(unsigned int state) {
  USHORT m = 0;
  if ((state & ShiftMask) != 0) m |= KC_SHIFT;
  if ((state & ControlMask) != 0) m |= KC_CTRL;
  if ((state & Mod1Mask) != 0) m |= KC_ALT;
  return m;
}

}  // namespace

void TranslateKeyEvent(PmWindow* client, XKeyEvent* event, bool release) {
  char text[8];
  KeySym keysym = NoSymbol;
  XLookupString(event, text, sizeof text, &keysym, nullptr);
  struct KeyMap {
    KeySym keysym;
    PmKeyName name;
  };
  static constexpr KeyMap keys[] = {
      {XK_Left, PmKeyName::left},         {XK_KP_Left, PmKeyName::left},
      {XK_Right, PmKeyName::right},       {XK_KP_Right, PmKeyName::right},
      {XK_Up, PmKeyName::up},             {XK_KP_Up, PmKeyName::up},
      {XK_Down, PmKeyName::down},         {XK_KP_Down, PmKeyName::down},
      {XK_Home, PmKeyName::home},         {XK_KP_Home, PmKeyName::home},
      {XK_End, PmKeyName::end},           {XK_KP_End, PmKeyName::end},
      {XK_Page_Up, PmKeyName::pageUp},    {XK_KP_Page_Up, PmKeyName::pageUp},
      {XK_Page_Down, PmKeyName::pageDown}, {XK_KP_Page_Down, PmKeyName::pageDown},
      {XK_Pause, PmKeyName::pause},       {XK_Break, PmKeyName::breakKey},
      {XK_Return, PmKeyName::enter},      {XK_KP_Enter, PmKeyName::keypadEnter},
      {XK_Escape, PmKeyName::escape},     {XK_BackSpace, PmKeyName::backspace},
      {XK_Tab, PmKeyName::tab},           {XK_ISO_Left_Tab, PmKeyName::tab},
      {XK_Insert, PmKeyName::insert},     {XK_KP_Insert, PmKeyName::insert},
      {XK_Delete, PmKeyName::del},        {XK_KP_Delete, PmKeyName::del},
      {XK_space, PmKeyName::space},
  };
  // The copy keys take the selection when there is one; otherwise they are
  // keys as any other.
  if (!release && IsCopyKey(keysym, event->state) && CopySelection(client->frame->xWindow, event->time)) return;
  USHORT modifiers = ModifiersOf(event->state);
  for (const KeyMap& k : keys)
    if (k.keysym == keysym) {
      HandleKey(client, 0, k.name, modifiers, release);
      return;
    }
  // Latin-1 keysyms are the Latin-1 codes; with Ctrl held the letter itself
  // is reported (as PM does), not the control character.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    HandleKey(client, static_cast<unsigned char>(keysym), PmKeyName::none, modifiers, release);
    return;
  }
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    HandleKey(client, static_cast<unsigned char>('0' + (keysym - XK_KP_0)), PmKeyName::none, modifiers, release);
  }
}
