// File: handler/auth_handler.h
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"
#include "handler/connection.h"

namespace handler {

// Checks host and port, opens the TCP connection, signs in with "auth" <username> <password>,
// prints the greeting and returns the signed-in connection. On failure nothing stays open.
base::Result<std::unique_ptr<Connection>> ConnectWithPassword(const std::string& host, int64_t port,
                                                              const std::string& username,
                                                              const std::string& password);

}  // namespace handler
