// Where the display backend comes from: the module trevox-x11.so beside the
// program, loaded only when DISPLAY names a display, so that a run without
// one never loads the X libraries. The module is handed the program's host
// table through its one entry point (pm_module.h); a module of another build
// is refused with a line on standard error, and the terminal is the console
// then. Called by WinInitialize.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/pm_module.h"
#include "platform/runtime.h"

namespace {

// What the module calls back in the program.
constexpr PmHost kProgramHost = {
    .version = kPmHostVersion,
    .buildId = TREVOX_BUILD_ID,
    .winPostMsg = WinPostMsg,
    .winPeekMsg = WinPeekMsg,
    .winDispatchMsg = WinDispatchMsg,
    .waitForInput = WaitForInput,
    .waitPainting = WaitPainting,
    .nowMs = NowMs,
    .handleExpose = HandleExpose,
    .handleFrameConfigure = HandleFrameConfigure,
    .handleFocus = HandleFocus,
    .handleKey = HandleKey,
    .handleWheel = HandleWheel,
    .handleCloseRequest = HandleCloseRequest,
    .handleConnectionLost = HandleConnectionLost,
    .boxFromRect = BoxFromRect,
    .rectFromBox = RectFromBox,
    .invalidateClient = InvalidateClient,
    .drawGlyphs = DrawGlyphs,
    .queryFont = QueryFont,
    .scaleForDpi = ScaleForDpi,
    .setBeepSink = SetBeepSink,
    .liveFrames = LiveFrames,
};

// A build id longer than this is no id of ours: only its start is shown.
constexpr std::size_t kMaxShownBuildId = 64;

// The one line on standard error about a module that is not the program's
// own; moduleBuildId is null when the module names no build.
void ReportOtherBuild(const std::string& module, const char* moduleBuildId) {
  const std::string theirs =
      moduleBuildId != nullptr ? std::string(moduleBuildId, strnlen(moduleBuildId, kMaxShownBuildId)) : "no build id";
  const std::string line = "trevox: " + EscapeForTerminal(module) + " is of another build (" +
                           EscapeForTerminal(theirs) + ", the program is " TREVOX_BUILD_ID
                           "): the console is the terminal\n";
  std::uint32_t written = 0;
  DosWriteAll(kStandardError, line.data(), static_cast<std::uint32_t>(line.size()), &written);
}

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
  auto open = reinterpret_cast<PmModuleEntry>(dlsym(handle, kPmModuleEntryName));
  const char* moduleBuildId = nullptr;
  const PmBackend* backend = open != nullptr ? open(&ProgramHost(), &moduleBuildId) : nullptr;
  // The module refuses a host of another build itself; the program does not
  // rely on that, and uses nothing of a module that names another build.
  if (moduleBuildId == nullptr || std::strcmp(moduleBuildId, TREVOX_BUILD_ID) != 0) {
    ReportOtherBuild(module, moduleBuildId);
    return nullptr;
  }
  // A module whose display could not be opened is kept loaded: X libraries
  // do not expect to be unloaded.
  return backend;
}

}  // namespace

const PmHost& ProgramHost() { return kProgramHost; }

DisplayBackendOpener displayBackendOpener = LoadDisplayModule;
