// File: cli/completion/scripts.h
//
// The completion scripts' templates, the files next to this header embedded by the build.
// "@P" stands for the program's name, "@I" for it as a shell identifier, "@R" for the
// request command.
#pragma once

#include <string_view>

namespace cli::completion_files {

extern const std::string_view kCompleteBash;
extern const std::string_view kCompleteZsh;
extern const std::string_view kCompleteFish;
extern const std::string_view kCompletePs1;

}  // namespace cli::completion_files
