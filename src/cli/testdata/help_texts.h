// File: cli/testdata/help_texts.h
//
// The help and usage texts of a client-shaped tree (cli/test_tree.h, and the built client),
// each kept once in the .txt file of the same name next to this header and embedded by the
// build, so that the unit tests and the process tests compare with the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace cli::testdata {

extern const std::string_view kRootHelpTxt;               // --help, -h, help
extern const std::string_view kRootUsageWithoutHelpTxt;   // after "Unknown help topic"
extern const std::string_view kVersionHelpTxt;            // version --help
extern const std::string_view kHelpHelpTxt;               // help help
extern const std::string_view kCompletionHelpTxt;         // completion
extern const std::string_view kCompletionBashUsageTxt;    // after an error of completion bash

// The usage text inside a help text: everything from "Usage:" on.
inline std::string UsageOf(std::string_view help) {
  const size_t at = help.find("Usage:");
  return std::string(at == std::string_view::npos ? std::string_view() : help.substr(at));
}

}  // namespace cli::testdata
