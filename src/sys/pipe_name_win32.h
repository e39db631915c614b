// File: sys/pipe_name_win32.h
//
// Windows only: the two ways of reading the name of the pipe behind a handle, used to
// recognise the pseudo-terminals of Cygwin and MSYS (see IsTerminal in sys.h). Exposed for tests.
#pragma once

#include <string>

namespace sys {

// Through GetFileInformationByHandleEx(FileNameInfo), after GetFileType has reported a pipe.
// False when either fails or the call is missing from the system.
bool PipeNameFromFileInfo(void* handle, std::u16string* name);

// Through NtQueryObject(ObjectNameInformation), for systems without the call above; looks at
// any kind of handle. False when the query fails.
bool PipeNameFromObjectInfo(void* handle, std::u16string* name);

}  // namespace sys
