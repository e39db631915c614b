#include "cmd/root.h"
#include "sys/sys.h"
#include "term/color.h"

int main(int argc, char** argv) {
  try {
    term::InitColor();
    sys::InitProcess();
    // Execute reads the words as UTF-8 on every system and scrubs the password from argv.
    return cmd::Execute(argc, argv);
  } catch (...) {
    return 1;
  }
}
