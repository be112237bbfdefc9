// Where the display backend comes from: the module trevox-x11.so beside the
// program, loaded only when DISPLAY names a display, so that a run without
// one never loads the X libraries. Called by WinInitialize.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/dos.h"
#include "platform/pm_internal.h"

namespace {

using OpenBackend = const PmBackend* (*)();

const PmBackend* LoadDisplayModule() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return nullptr;
  // Only the program's own directory is searched: never the current
  // directory or a path from the environment.
  const std::string program = QueryProgramPath();
  const auto slash = program.find_last_of('/');
  if (slash == std::string::npos) return nullptr;
  const std::string module = program.substr(0, slash + 1) + "trevox-x11.so";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto open = reinterpret_cast<OpenBackend>(dlsym(handle, "TrevoxOpenX11Backend"));
  const PmBackend* backend = open != nullptr ? open() : nullptr;
  // A module whose display could not be opened is kept loaded: X libraries
  // do not expect to be unloaded.
  return backend;
}

}  // namespace

DisplayBackendOpener displayBackendOpener = LoadDisplayModule;
