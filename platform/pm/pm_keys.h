// Keys without a character of their own, named apart from any backend: the
// X11 key mapping and the tests' injected input give them to the layer's input.
#pragma once

enum class PmKeyName : unsigned {
  none, left, right, up, down, home, end, pageUp, pageDown, pause, breakKey,
  enter, keypadEnter, escape, backspace, tab, insert, del, space
};
