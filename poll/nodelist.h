// The nodes to poll: command-line arguments, each a node address or "@" and
// the name of a list file with one address at the start of each line.
#pragma once

#include <string>
#include <vector>

#include "platform/os/runtime.h"

struct PollRun;

// Hands every argument, in order, to CreatePoll: addresses directly, list
// files ("@name", looked for in the program directory when the name has no
// directory part) line by line, their first word each. An argument that is
// no usable address, a list word shaped like one that is not, and a list
// file that cannot be read are failures of the run, each told on standard
// error; so is an argument that was cut, or a list name that the program
// directory would make longer than 255 characters: what is left of it could
// name another node or file.
void ProcessNodeArguments(PollRun& run, const std::vector<ProgramArgument>& arguments);

// name itself when it has a directory part, else programDirectory + name.
std::string QualifyFileName(const std::string& programDirectory, const std::string& name);
