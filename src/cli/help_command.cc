/*
 * Builds the help command, which resolves its arguments from the root of the tree and prints the
 * help of the command it finds. On a failed lookup it prints an unknown-topic line and the root's
 * usage.
 */
#include "cli/builtin.h"
#include "cli/command.h"
#include "cli/text.h"

namespace cli {

std::unique_ptr<Command> NewHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + root.Name() +
          " help [path to command] for full details.",
      [](Command& cmd, const std::vector<std::string>& args) {
        Command* root = cmd.Root();
        Io& io = cmd.io();
        Command::Found found = root->Find(args);
        if (found.command == nullptr || !found.error.ok()) {
          io.err->Write("Unknown help topic " + BackQuoteList(args) + "\n").IgnoreError();
          io.err->Write(root->UsageText()).IgnoreError();
          // An unknown topic is reported on stderr, but the command still succeeds.
          return base::OkStatus();
        }
        // The help option is added first so that the help text lists it.
        found.command->AddHelpOption();
        io.out->Write(found.command->HelpText()).IgnoreError();
        return base::OkStatus();
      });
  return help;
}

}  // namespace cli
