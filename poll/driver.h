// The program's main body and its termination hook.
#pragma once

#include <string>

// "Trevox v" and the version: the window title, part of the start line, the title of the
// completion box.
extern const char* const programTitle;

struct PollRun;

// The running program file's directory, with its trailing "/"; the
// configuration file and list files named without a directory are found there.
std::string QueryProgramDirectory();

// One run, into run: console settings and window, configuration, arguments,
// end. It returns when the run went to its end; every other way out ends the
// run. An argument starting with '-' (other than the options of
// HandleInformationOptions) is named on standard error and gets the syntax
// box and status 250. run must
// outlive the run's end (the termination hooks write its last log lines).
void RunMainBody(PollRun& run);

// Before the console exists: with an argument -h or --help, writes the
// syntax and where the configuration is read from to standard output, with -V
// or --version the program title, and ends the process with status 0.
// Otherwise it returns.
void HandleInformationOptions();

// Before the console exists: with an argument -n or --check, reads the
// configuration as a run would (and binkd's, with BINKDCONFIG) and writes to
// standard output, a line each, what a run would use: the configuration
// file behind its link, the address, OUTBOUND and each network, the log,
// the flavour, WAITFORKEY, the identity a run as root takes, and what binkd
// will call. Creates and logs nothing; ends with status 0, or, for a faulty
// configuration, its box's title and text on standard error and status
// 250. Otherwise it returns.
void HandleCheckOption();

// The configuration file: TREVOX.CFG in programDirectory.
std::string ConfigurationPath(const std::string& programDirectory);

// The termination hook of the run that context points to (a PollRun): logs
// the run-time error line when one ends the run, then the end line. A
// run that ends normally after a failure (see NoteFailure) ends with status 1.
void ProgramExitHook(void* context);

// The text of the box shown when no argument is given: "Missing parameter."
// and the syntax.
std::string UsageText();

// The syntax alone: for -h and --help, and the box of an unknown option.
std::string UsageSyntax();
