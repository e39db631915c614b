// The completion scripts. Each one asks the program for the candidates with the typed words
// as separate arguments: no word is ever evaluated by the shell, whatever quotes, blanks,
// command substitutions or glob characters it holds.
#include <string>

#include "cli/completion.h"
#include "cli/completion/scripts.h"

namespace cli {
namespace {

// Fills in a template from cli/completion/: "@P" stands for the program's name, "@I" for it
// as a shell identifier, "@R" for the request command.
std::string fill(std::string_view tmpl, std::string_view program, bool descriptions) {
  std::string id(program);
  for (char& c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  const std::string_view request = descriptions ? "__complete" : "__completeNoDesc";
  std::string out;
  out.reserve(tmpl.size() + 256);
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '@' && i + 1 < tmpl.size()) {
      const char k = tmpl[i + 1];
      if (k == 'P' || k == 'I' || k == 'R') {
        out += k == 'P' ? std::string(program) : k == 'I' ? id : std::string(request);
        ++i;
        continue;
      }
    }
    out.push_back(tmpl[i]);
  }
  return out;
}

}  // namespace

std::string BashScript(std::string_view program, bool descriptions) {
  return fill(completion_files::kCompleteBash, program, descriptions);
}
std::string ZshScript(std::string_view program, bool descriptions) {
  return fill(completion_files::kCompleteZsh, program, descriptions);
}
std::string FishScript(std::string_view program, bool descriptions) {
  return fill(completion_files::kCompleteFish, program, descriptions);
}
std::string PowerShellScript(std::string_view program, bool descriptions) {
  return fill(completion_files::kCompletePs1, program, descriptions);
}

}  // namespace cli
