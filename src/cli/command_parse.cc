// Reading a command line: which command the words name (resolution), and the options and
// positional words of that command (option parsing).
#include <utility>

#include "cli/command.h"
#include "cli/text.h"

namespace cli {

// --- Resolution ------------------------------------------------------------------------

std::vector<size_t> Command::candidateIndices(const Words& words) const {
  // During resolution the automatic help option is not known yet.
  auto known = [](const Option* o) { return o != nullptr && !o->automatic ? o : nullptr; };
  std::vector<size_t> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].text;
    if (w == "--") break;
    if (w.empty()) continue;
    if (w.size() > 2 && w[0] == '-' && w[1] == '-') {
      if (w.find('=') == std::string::npos) {
        const Option* o = known(FindOption(std::string_view(w).substr(2)));
        if (o == nullptr || o->TakesValue()) ++i;  // its value goes with it
      }
      continue;
    }
    if (w.size() == 2 && w[0] == '-' && w[1] != '=') {
      const Option* o = known(FindShorthand(w[1]));
      if (o == nullptr || o->TakesValue()) ++i;
      continue;
    }
    if (w[0] == '-') continue;
    out.push_back(i);
  }
  return out;
}

Command::FoundWords Command::findWords(Words words) {
  Command* cmd = this;
  for (;;) {
    const std::vector<size_t> candidates = cmd->candidateIndices(words);
    if (candidates.empty()) break;
    const std::string& first = words[candidates[0]].text;
    Command* next = cmd->FindSubcommand(first);
    if (next == nullptr) break;
    next->called_as_ = first;
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(candidates[0]));
    cmd = next;
  }
  FoundWords found{cmd, std::move(words), base::OkStatus()};
  if (cmd->parent_ == nullptr && !cmd->commands_.empty() && !cmd->arg_rule) {
    const std::vector<size_t> left = cmd->candidateIndices(found.words);
    if (!left.empty()) {
      const std::string& word = found.words[left[0]].text;
      found.error = base::Status::Error(
          "unknown command " + Quote(word) + " for " + Quote(cmd->CommandPath()) + cmd->SuggestionsFor(word),
          base::ErrorCode::kInvalidArgument);
    }
  }
  return found;
}

Command::Found Command::Find(const std::vector<std::string>& words) {
  Words w;
  w.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) w.push_back({words[i], static_cast<int>(i)});
  FoundWords f = findWords(std::move(w));
  Found out{f.command, {}, f.error};
  out.words.reserve(f.words.size());
  for (auto& word : f.words) out.words.push_back(std::move(word.text));
  return out;
}

// --- Option parsing --------------------------------------------------------------------

namespace {

base::Status usageError(std::string message) {
  return base::Status::Error(std::move(message), base::ErrorCode::kInvalidArgument);
}

}  // namespace

// words[*i] begins with two dashes: "--name", "--name=value", or "--name" followed by its
// value in the next word (then *i moves on to that word).
base::Status Command::parseLongOption(const Words& words, size_t* i) {
  const std::string& w = words[*i].text;
  if (w[2] == '-' || w[2] == '=') return usageError("bad flag syntax: " + w);
  const size_t eq = w.find('=');
  const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  Option* o = FindOption(name);
  if (o == nullptr) return usageError("unknown flag: --" + name);
  if (eq != std::string::npos) {
    base::Status st = o->Set(std::string_view(w).substr(eq + 1));
    o->AddSpan({words[*i].index, eq + 1, w.size() - eq - 1});
    return st;
  }
  if (!o->TakesValue()) return o->Set("true");
  if (*i + 1 >= words.size()) return usageError("flag needs an argument: " + w);
  ++*i;
  base::Status st = o->Set(words[*i].text);
  o->AddSpan({words[*i].index, 0, words[*i].text.size()});
  return st;
}

// words[*i] is a group of shorthands ("-abc"), handled from the left: "=" and a value ends
// the group; a boolean becomes true and the group goes on; an option that takes a value
// takes the rest of the group, or else the next word (then *i moves on to that word).
base::Status Command::parseShorthands(const Words& words, size_t* i) {
  const std::string& w = words[*i].text;
  for (size_t pos = 1; pos < w.size(); ++pos) {
    const auto c = static_cast<unsigned char>(w[pos]);
    Option* o = FindShorthand(static_cast<char>(c));
    if (o == nullptr) return usageError("unknown shorthand flag: " + QuoteChar(c) + " in -" + w.substr(pos));
    if (w.size() > pos + 2 && w[pos + 1] == '=') {
      base::Status st = o->Set(std::string_view(w).substr(pos + 2));
      o->AddSpan({words[*i].index, pos + 2, w.size() - pos - 2});
      return st;
    }
    if (!o->TakesValue()) {
      base::Status st = o->Set("true");
      if (!st.ok()) return st;
      continue;
    }
    if (pos + 1 < w.size()) {
      base::Status st = o->Set(std::string_view(w).substr(pos + 1));
      o->AddSpan({words[*i].index, pos + 1, w.size() - pos - 1});
      return st;
    }
    if (*i + 1 >= words.size()) {
      return usageError("flag needs an argument: " + QuoteChar(c) + " in -" + w.substr(pos));
    }
    ++*i;
    base::Status st = o->Set(words[*i].text);
    o->AddSpan({words[*i].index, 0, words[*i].text.size()});
    return st;
  }
  return base::OkStatus();
}

base::Status Command::parseOptions(const Words& words, std::vector<std::string>* positional) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].text;
    if (w == "--") {
      for (size_t k = i + 1; k < words.size(); ++k) positional->push_back(words[k].text);
      break;
    }
    if (w.size() < 2 || w[0] != '-') {
      positional->push_back(w);
      continue;
    }
    base::Status st = w[1] == '-' ? parseLongOption(words, &i) : parseShorthands(words, &i);
    if (!st.ok()) return st;
  }
  return base::OkStatus();
}

base::Status Command::ParseOptions(const std::vector<std::string>& words, std::vector<std::string>* positional) {
  Words w;
  w.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) w.push_back({words[i], static_cast<int>(i)});
  return parseOptions(w, positional);
}

}  // namespace cli
