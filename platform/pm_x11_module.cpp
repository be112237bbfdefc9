// The X11 backend as a module of its own: the program loads it (and with it
// the X libraries) only when a display is to be opened. Called by the
// module loader in pm_backends.cpp, or directly where the backend is linked.
#include "platform/pm_internal.h"

extern "C" const PmBackend* TrevoxOpenX11Backend() { return X11Open() ? &X11Backend() : nullptr; }
