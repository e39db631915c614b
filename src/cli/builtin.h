// File: cli/builtin.h
//
// The commands every tree gets from Execute: `help`, `completion` with one subcommand per
// shell, and the hidden completion request `__complete` (alias `__completeNoDesc`).
#pragma once

#include <memory>

namespace cli {

class Command;

std::unique_ptr<Command> NewHelpCommand(const Command& root);
std::unique_ptr<Command> NewCompletionCommand(const Command& root);
std::unique_ptr<Command> NewCompletionRequestCommand();

}  // namespace cli
