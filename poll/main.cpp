// Program start: the runtime, the console, then the driver's main body.
#include "console/lifecycle.h"
#include "platform/os/runtime.h"
#include "poll/driver.h"
#include "poll/run.h"

int main(int argc, char** argv) {
  StartRuntime(argc, argv);
  HandleInformationOptions();
  HandleCheckOption();
  InitConsole();
  PollRun run;
  RunMainBody(run);
  Halt(0);
}
