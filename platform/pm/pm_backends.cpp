// Where the display backend comes from: the module trevox-x11.so beside the
// program, loaded only when DISPLAY names a display, so that a run without
// one never loads the X libraries. The module is handed the program's host
// table through its one entry point (pm_module.h). When DISPLAY names a
// display but no window can be had (the module missing, unloadable or of
// another build, the display not opened), one line on standard error says
// why, and the terminal is the console. Called by WinInitialize.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/dos.h"
#include "platform/pm/pm_module.h"
#include "platform/os/runtime.h"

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

// The one line on standard error when DISPLAY names display but the run
// gets no window there.
void ReportNoWindow(const char* display, const std::string& reason) {
  const std::string line = "trevox: no window on display \"" + EscapeForTerminal(display) +
                           "\": " + EscapeForTerminal(reason) + "; using the terminal\n";
  std::uint32_t written = 0;
  DosWriteAll(kStandardError, line.data(), static_cast<std::uint32_t>(line.size()), &written);
}

// What the X library writes to standard error itself while it connects
// (the server's refusal: "Authorization required, ...", "Invalid
// MIT-MAGIC-COOKIE-1 key") is caught: the program's one line gives it as
// the reason instead. Runs connect with standard error led into a pipe and
// returns its result; said gets the text, its lines joined by "; ".
template <typename Connect>
auto WithStandardErrorCaught(Connect connect, std::string* said) {
  int pipeEnds[2];
  const int saved = dup(STDERR_FILENO);
  if (saved < 0 || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (saved >= 0) close(saved);
    return connect();
  }
  // The C library's standard error is unbuffered: what the X library
  // writes there has reached the descriptor when it returns.
  dup2(pipeEnds[1], STDERR_FILENO);
  close(pipeEnds[1]);
  auto result = connect();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find_first_not_of(" \t\r") != std::string::npos) *said += (said->empty() ? "" : "; ") + line;
    start = end + 1;
  }
  return result;
}

// Why a module that is not the program's own is not used; moduleBuildId is
// null when the module names no build.
std::string OtherBuildText(const std::string& module, const char* moduleBuildId) {
  const std::string theirs =
      moduleBuildId != nullptr ? std::string(moduleBuildId, strnlen(moduleBuildId, kMaxShownBuildId)) : "no build id";
  return module + " is of another build (" + theirs + ", the program is " TREVOX_BUILD_ID ")";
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
  if (handle == nullptr) {
    const char* error = dlerror();
    std::string reason = error != nullptr ? error : module + ": cannot be loaded";
    // Packaged apart from the program: say what brings it.
    FILESTATUS3 status;
    if (DosQueryPathInfo(module, &status) != NO_ERROR) reason += " (install trevox-x11)";
    ReportNoWindow(display, reason);
    return nullptr;
  }
  auto open = reinterpret_cast<PmModuleEntry>(dlsym(handle, kPmModuleEntryName));
  const char* moduleBuildId = nullptr;
  std::string said;
  const PmBackend* backend =
      open != nullptr ? WithStandardErrorCaught([&] { return open(&ProgramHost(), &moduleBuildId); }, &said) : nullptr;
  // The module refuses a host of another build itself; the program does not
  // rely on that, and uses nothing of a module that names another build.
  if (moduleBuildId == nullptr || std::strcmp(moduleBuildId, TREVOX_BUILD_ID) != 0) {
    ReportNoWindow(display, OtherBuildText(module, moduleBuildId));
    return nullptr;
  }
  if (backend == nullptr) {
    // What the X library said, else the usual reasons.
    ReportNoWindow(display, said.empty() ? "the display cannot be opened (no X server there, or it refused the connection)"
                                         : "the display cannot be opened: " + said);
    return nullptr;
  }
  // A module whose display could not be opened is kept loaded: X libraries
  // do not expect to be unloaded.
  return backend;
}

}  // namespace

const PmHost& ProgramHost() { return kProgramHost; }

DisplayBackendOpener displayBackendOpener = LoadDisplayModule;
