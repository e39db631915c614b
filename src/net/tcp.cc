// Platform-neutral parts of the TCP layer.
#include "net/tcp.h"
#include "net/sockaddr_text.h"

namespace net {

// Brackets the host only when it holds a colon: ("::1", "9219") gives "[::1]:9219", while
// ("localhost", "80") gives "localhost:80".
std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  const bool bracket = host.find(':') != std::string_view::npos;
  if (bracket) out += '[';
  out += host;
  if (bracket) out += ']';
  out += ':';
  out += port;
  return out;
}

// inet_ntop writes into a zeroed buffer sized for the longest IPv6 text. ntohs converts the port
// from network order before it is printed.
std::string FormatSockAddr(const sockaddr* sa) {
  char ip[INET6_ADDRSTRLEN] = {0};
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, ip, sizeof ip);
    return "[" + std::string(ip) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  if (sa->sa_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in4->sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(in4->sin_port));
  }
  return "";
}

base::Status SplitHostPort(std::string_view address, std::string* host, std::string* port) {
  auto fail = [&](const char* why) {
    return base::Status::Error("address " + std::string(address) + ": " + why,
                               base::ErrorCode::kInvalidArgument);
  };
  // The last colon separates the port, so "[::1]:80" splits into "[::1]" and "80", and the
  // brackets are then stripped. The port itself is not checked and may be empty.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view h = address.substr(0, colon);
  if (!h.empty() && h.front() == '[') {
    // A bracketed host must end in ']' and hold no further brackets, so "[]:80" yields an empty
    // host.
    if (h.back() != ']') return fail("missing ']' in address");
    h = h.substr(1, h.size() - 2);
    if (h.find_first_of("[]") != std::string_view::npos) return fail("unexpected '[' or ']' in address");
  } else if (h.find(':') != std::string_view::npos) {
    return fail("too many colons in address");
  } else if (h.find_first_of("[]") != std::string_view::npos) {
    return fail("unexpected '[' or ']' in address");
  }
  *host = std::string(h);
  *port = std::string(address.substr(colon + 1));
  return base::OkStatus();
}

base::Result<std::unique_ptr<TcpConn>> TcpConn::Dial(std::string_view address) {
  std::string host, port;
  if (base::Status st = SplitHostPort(address, &host, &port); !st.ok()) {
    // A split error gets the "tcp connect: " prefix, and the resolving Dial is never called.
    return base::Status::Wrap("tcp connect: ", st);
  }
  return Dial(host, port);
}

}  // namespace net
