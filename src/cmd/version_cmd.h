// File: cmd/version_cmd.h
//
// The `version` subcommand and the build variables it prints.
#pragma once

#include "cli/command.h"

namespace cmd {

extern const char* const ProjectName;
extern const char* const Version;
extern const char* const BuildDate;

// "version": prints "<ProjectName>\nVersion: <Version>\nBuild Date: <BuildDate>\n" to
// standard error.
extern cli::Command VersionCmd;

}  // namespace cmd
