#include "cmd/root.h"
#include "sys/sys.h"
#include "term/color.h"

int main(int argc, char** argv) {
  try {
    term::InitColor();
    sys::InitProcess();
    return cmd::Execute(argc, argv);
  } catch (...) {
    return 1;
  }
}
