// Program start: the runtime, the console, then the driver's main body.
#include "console/lifecycle.h"
#include "platform/runtime.h"
#include "poll/driver.h"

int main(int argc, char** argv) {
  StartRuntime(argc, argv);
  HandleInformationOptions();
  InitConsole();
  RunMainBody();
  Halt(0);
}
