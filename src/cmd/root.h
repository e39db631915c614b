// File: cmd/root.h
//
// The root command `Velmor-cli`, its options, and Execute, the whole run of the command line.
#pragma once

namespace cmd {

// Runs the command tree on the process's arguments (argv[0] is the program and is skipped).
// Returns the process's exit status; never throws.
int Execute(int argc, char** argv);

}  // namespace cmd
