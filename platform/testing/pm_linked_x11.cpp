// Tests, tools and benchmarks draw through the X11 backend linked into them
// instead of loading the module: set up before main.
#include "platform/pm_internal.h"

extern "C" const PmBackend* TrevoxOpenX11Backend();

namespace {

const bool linkedBackend = (displayBackendOpener = TrevoxOpenX11Backend, true);

}  // namespace
