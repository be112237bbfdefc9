// The record of message boxes. Without a display a box is only recorded and
// answered with OK at once (the console prints its boxes to standard error
// itself when there is no display).
#include "platform/pm_internal.h"
#include "platform/pm_test.h"

namespace {

PmTestMessageBox lastBox;

}  // namespace

void RecordMessageBox(PmWindow* owner, const char* text, const char* title, ULONG style) {
  lastBox.count += 1;
  lastBox.title = title;
  lastBox.text = text;
  lastBox.style = style;
  lastBox.owner = owner;
}

void ResetHeadless() { lastBox = {}; }

const PmTestMessageBox& PmTestLastMessageBox() { return lastBox; }
