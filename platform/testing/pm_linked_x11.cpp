// Tests, tools and benchmarks draw through the X11 backend linked into them
// instead of loading the module: it calls the window layer directly, with
// no host table in between. Set up before main.
#include "platform/pm/pm_internal.h"

namespace {

const PmBackend* OpenLinkedX11() { return X11Open() ? &X11Backend() : nullptr; }

const bool linkedBackend = (displayBackendOpener = OpenLinkedX11, true);

}  // namespace
