/*
 * Reports whether standard output is a terminal through the sys layer.
 */
#include "term/console.h"

#include "sys/sys.h"

namespace term {

bool StdoutIsTerminal() { return sys::IsTerminal(sys::StdStream::kOut); }

}  // namespace term
