/*
 * Defines the three build constants and the `version` subcommand. Its action joins the constants
 * into three lines, writes them to the command's error stream, ignores any write failure, and
 * always returns success.
 */
#include "cmd/version_cmd.h"

#include <string>

namespace cmd {

const char* const ProjectName = "velmor-cli";
const char* const Version = "v1.0.1";
const char* const BuildDate = "2025-07-05";

cli::Command VersionCmd("version", "Current version for Velmor-cli", "",
                        [](cli::Command& cmd, const std::vector<std::string>&) {
                          const std::string text = std::string(ProjectName) + "\nVersion: " + Version +
                                                   "\nBuild Date: " + BuildDate + "\n";
                          cmd.io().err->Write(text).IgnoreError();
                          return base::OkStatus();
                        });

}  // namespace cmd
