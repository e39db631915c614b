// File: handler/cmd_handle.h
//
// The interactive loop and the rendering of replies.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"
#include "comm/comm.h"
#include "handler/connection.h"

namespace handler {

// Runs the prompt loop on a signed-in connection until the user leaves. Returns an error
// only when the line editor cannot be set up; "exit" ends the process with status 0.
base::Status HandleCommand(std::unique_ptr<Connection> conn);

// Render one reply block ("\n<status> <body>\n\n") to standard output with one write.
void printSuccess(const comm::Response& resp);
void printError(const comm::Response& resp);

// The same blocks as text, for tests and benchmarks.
std::string FormatSuccess(const comm::Response& resp);
std::string FormatError(const comm::Response& resp);

}  // namespace handler
