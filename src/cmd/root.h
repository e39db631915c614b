// File: cmd/root.h
//
// The root command `Velmor-cli`, its options, and Execute, the whole run of the command line.
//
//   int main(int argc, char** argv) { return cmd::Execute(argc, argv); }
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace cmd {

// The root command: runs the interactive client.
extern cli::Command RootCmd;

// Registers the root's options (--host, --port, --user, --password) and adds `version`.
// Runs once; later calls do nothing.
void Init();

// Runs the command tree on the process's arguments (argv[0] is the program and is skipped).
// Returns the process's exit status; never throws. On POSIX, the password given on the
// command line is overwritten in argv once the options are parsed.
int Execute(int argc, char** argv);

// The same run on `words` (the arguments after the program's name) with injected streams
// and environment. `argv` may be null; then nothing is scrubbed.
int Execute(const std::vector<std::string>& words, int argc, char** argv, cli::Io& io);

// Overwrites, in the argument strings, the bytes of every value given to the option `name`
// of `cmd`, where argv[i + 1] is still the parsed word words[i].
void ScrubOptionValues(const cli::Command& cmd, const char* name, const std::vector<std::string>& words, int argc,
                       char** argv);

}  // namespace cmd
