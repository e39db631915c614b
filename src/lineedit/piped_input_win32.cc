#include "lineedit/piped_input.h"

namespace lineedit {

// The Windows console client reads commands only from a console; input from elsewhere ends
// the editor at once with "EOF".
std::unique_ptr<PipedInput> PipedInput::OpenStdin() { return nullptr; }

}  // namespace lineedit
