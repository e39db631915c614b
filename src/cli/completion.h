// File: cli/completion.h
//
// Shell completion: the engine behind the hidden request command, the names of the
// directive bits, and the scripts that shells load.
//
//   cli::CompletionReply r = cli::Complete(root, {"completion"}, "b");
//   // r.candidates == {"bash\tGenerate the autocompletion script for bash"}, r.directive == 4
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace cli {

class Command;

// Bits of the directive that ends a completion reply.
enum CompletionDirective : int {
  kDirectiveError = 1,          // ignore the candidates
  kDirectiveNoSpace = 2,        // no blank after the completed word
  kDirectiveNoFileComp = 4,     // no fall-back to file names
  kDirectiveFilterFileExt = 8,  // the candidates are file extensions
  kDirectiveFilterDirs = 16,    // directory names only
  kDirectiveKeepOrder = 32,     // keep the candidates' order
};

// "Default" for 0, else the names of the set bits joined by ", ".
std::string DirectiveNames(int directive);

struct CompletionReply {
  std::vector<std::string> candidates;  // "value\tdescription" or "value"
  int directive = 0;
  std::string error;  // why the request failed; empty when it did not
};

// Candidates for `partial`, the word under the cursor, after `words` (the words typed after
// the program's name). Resolves and parses `words` in the tree of `root`.
CompletionReply Complete(Command& root, const std::vector<std::string>& words, const std::string& partial);

// The variable that turns descriptions off for a program: its name upper-cased, every
// character other than A-Z, 0-9 and "_" made "_", then "_COMPLETION_DESCRIPTIONS".
std::string DescriptionsVariable(std::string_view program);
// Read instead when the program's own variable is unset or empty.
inline constexpr char kSharedDescriptionsVariable[] = "CLI_COMPLETION_DESCRIPTIONS";

// Completion scripts for `program`; `descriptions` false makes the script ask with
// "__completeNoDesc".
std::string BashScript(std::string_view program, bool descriptions);
std::string ZshScript(std::string_view program, bool descriptions);
std::string FishScript(std::string_view program, bool descriptions);
std::string PowerShellScript(std::string_view program, bool descriptions);

// Appends `text` to the file at `path`, creating it with permissions 0644 when missing.
base::Status AppendToFile(const std::string& path, std::string_view text);

}  // namespace cli
