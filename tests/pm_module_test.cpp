// The boundary between the program and its display module trevox-x11.so on a
// real Xvfb: the module's entry point takes a host table of its own build
// only, and the built program uses a module of its own build, refuses one of
// another build with one line on standard error and then runs in the
// terminal form, as it does without a module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pm/pm_module.h"
#include "tests/testutil.h"
#include "tests/xvfb_server.h"

namespace fs = std::filesystem;

namespace {

struct ModuleOnXvfb : testing::Test {
  XServer server;

  void SetUp() override {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    server = StartXvfb();
    ASSERT_FALSE(server.display.empty());
  }
  void TearDown() override { StopXvfb(&server); }
};

// The module's entry point, as the program's loader finds it.
PmModuleEntry EntryOf(const char* module) {
  void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  return handle != nullptr ? reinterpret_cast<PmModuleEntry>(dlsym(handle, kPmModuleEntryName)) : nullptr;
}

TEST_F(ModuleOnXvfb, EntryPointOpensTheDisplayForAHostOfItsOwnBuildOnly) {
  struct Case {
    const char* what;
    const char* module;
    std::uint32_t hostVersion;
    const char* hostBuildId;
    const char* moduleBuildId;  // what the module names as its own
    bool opens;
  };
  const Case cases[] = {
      {"own build", TREVOX_MODULE, kPmHostVersion, TREVOX_BUILD_ID, TREVOX_BUILD_ID, true},
      {"host table of another version", TREVOX_MODULE, kPmHostVersion + 1, TREVOX_BUILD_ID, TREVOX_BUILD_ID, false},
      {"program of another build", TREVOX_MODULE, kPmHostVersion, TREVOX_OTHER_BUILD_ID, TREVOX_BUILD_ID, false},
      {"module of another build", TREVOX_OTHER_BUILD_MODULE, kPmHostVersion, TREVOX_BUILD_ID, TREVOX_OTHER_BUILD_ID,
       false},
  };
  // The module opens the display named by DISPLAY: a real one, so that a
  // host it should refuse would get a working backend.
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before != nullptr ? before : "";
  setenv("DISPLAY", server.display.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PmModuleEntry open = EntryOf(c.module);
    ASSERT_NE(open, nullptr);
    PmHost host = ProgramHost();  // every function of the program's own table
    host.version = c.hostVersion;
    host.buildId = c.hostBuildId;
    const char* named = nullptr;
    const PmBackend* backend = open(&host, &named);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named, c.moduleBuildId);
    EXPECT_EQ(backend != nullptr, c.opens);
    if (backend != nullptr) {
      EXPECT_TRUE(backend->hasDisplay());
      LONG cx = 0, cy = 0;
      backend->screenSize(&cx, &cy);
      EXPECT_EQ(cx, 1024);
      EXPECT_EQ(cy, 768);
      backend->close();
      EXPECT_FALSE(backend->hasDisplay());
    }
  }
  if (before != nullptr)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST_F(ModuleOnXvfb, ProgramRefusesAModuleOfAnotherBuildAndRunsInTheTerminal) {
  enum class Module { own, otherBuild, none };
  struct Case {
    const char* what;
    Module module;
    bool window;  // the progress went to the window, not to standard output
    bool refused;
  };
  const Case cases[] = {
      {"module of its own build", Module::own, true, false},
      {"module of another build", Module::otherBuild, false, true},
      {"no module", Module::none, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string program = InstallTrevox(dir.path.string());
    const std::string module = dir / "trevox-x11.so";
    if (c.module == Module::otherBuild)
      fs::copy_file(TREVOX_OTHER_BUILD_MODULE, module, fs::copy_options::overwrite_existing);
    if (c.module == Module::none) fs::remove(module);
    WriteFile(dir / "TREVOX.CFG", "ADDRESS 2:5020/1\r\nOUTBOUND " + (dir / "outbound") + "\r\n");
    fs::create_directory(dir / "outbound");

    RunOptions options;
    options.env = {"DISPLAY=" + server.display};
    const RunResult r = RunProgram(program, {"2:5020/7"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(dir / "outbound/139c0007.clo"));
    const std::string noWindow = "trevox: no window on display \"" + server.display + "\": ";
    const std::string refusal = noWindow + module + " is of another build (" TREVOX_OTHER_BUILD_ID
                                ", the program is " TREVOX_BUILD_ID "); using the terminal\n";
    const std::string missing =
        noWindow + module +
        ": cannot open shared object file: No such file or directory (install trevox-x11); using the terminal\n";
    EXPECT_EQ(r.err, c.refused ? refusal : c.module == Module::none ? missing : "");

    // The terminal form: the same run without a display.
    const RunResult terminal = RunProgram(program, {"2:5020/7"});
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    ASSERT_NE(terminal.out.find("Flowfile " + (dir / "outbound/139c0007.clo") + " created"), std::string::npos)
        << terminal.out;
    EXPECT_EQ(r.out, c.window ? "" : terminal.out);
  }

  // A display that nobody serves: the same, with the reason.
  TempDir dir;
  const std::string program = InstallTrevox(dir.path.string());
  WriteFile(dir / "TREVOX.CFG", "ADDRESS 2:5020/1\r\nOUTBOUND " + (dir / "outbound") + "\r\n");
  RunOptions options;
  options.env = {"DISPLAY=:7999"};
  const RunResult r = RunProgram(program, {"2:5020/7"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(dir / "outbound/139c0007.clo"));
  EXPECT_EQ(r.err, "trevox: no window on display \":7999\": the display cannot be opened (no X server there, or it "
                   "refused the connection); using the terminal\n");

  // A server that wants a cookie the run does not have: what the X library
  // says of it is the reason on the program's one line, not lines of its own.
  if (RunProgram("xauth", {"-V"}).status != 0) GTEST_SKIP() << "no xauth";
  const std::string cookies = dir / "server.auth";
  ASSERT_EQ(RunProgram("xauth", {"-f", cookies, "add", ":1", ".", "0123456789abcdef0123456789abcdef"}).status, 0);
  XServer guarded = StartServer("Xvfb", {"-auth", cookies, "-nolisten", "tcp", "-noreset"});
  ASSERT_FALSE(guarded.display.empty());
  struct Refusal {
    const char* authority;
    const char* said;
  };
  const std::string wrong = dir / "wrong.auth";
  ASSERT_EQ(RunProgram("xauth", {"-f", wrong, "add", guarded.display, ".", "fedcba9876543210fedcba9876543210"}).status, 0);
  const Refusal refusals[] = {{"/nonexistent/.Xauthority", "Authorization required, but no authorization protocol specified"},
                        {wrong.c_str(), "Invalid MIT-MAGIC-COOKIE-1 key"}};
  for (const Refusal& c : refusals) {
    RunOptions refused;
    refused.env = {"DISPLAY=" + guarded.display, std::string("XAUTHORITY=") + c.authority};
    const RunResult run = RunProgram(program, {"2:5020/8"}, refused);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "trevox: no window on display \"" + guarded.display + "\": the display cannot be opened: " +
                           c.said + "; using the terminal\n");
  }
  StopXvfb(&guarded);
}

}  // namespace
