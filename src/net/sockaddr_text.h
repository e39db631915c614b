// File: net/sockaddr_text.h
//
// Text of a socket address, shared by the POSIX and Winsock streams.
#pragma once

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace net {

// "ip:port", an IPv6 address in brackets; empty for other families.
std::string FormatSockAddr(const sockaddr* sa);

}  // namespace net
