#include <string>
#include <vector>

#include "cmd/root.h"
#include "sys/sys.h"
#include "term/color.h"

int main(int argc, char** argv) {
  try {
    term::InitColor();
    sys::InitProcess();
    // UTF-8 words on every system (Windows hands argv over in its ANSI code page).
    std::vector<std::string> args = sys::CommandLineArgs(argc, argv);
    std::vector<char*> words;
    for (std::string& a : args) words.push_back(a.data());
    words.push_back(nullptr);
    return cmd::Execute(static_cast<int>(args.size()), words.data());
  } catch (...) {
    return 1;
  }
}
