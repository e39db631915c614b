// loadgen: drives a velmor-server with many connections from one thread.
//
//   loadgen --port 9219 [--host 127.0.0.1] [--clients 50] [--pairs 10000]
//           [--mode setget|ping] [--keyspace 1000] [--value-size 3] [-u user -p password]
//
// Each connection signs in, then keeps exactly one request outstanding: in setget mode it
// alternates SET key value and GET key (a pair counts as two operations), in ping mode it
// sends PING. All connections are driven from one thread with poll(), so the generator
// itself stays light. Prints one line:
//   clients=50 ops=1000000 seconds=4.321 ops_per_sec=231428 errors=0
// and exits 1 when any reply was not the expected one.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "comm/frame.h"

namespace {

// Command-line settings; every field keeps the default shown here unless its flag is given.
struct Options {
  std::string host = "127.0.0.1";
  int port = 9219;
  int clients = 50;
  long pairs = 10000;
  std::string mode = "setget";
  int keyspace = 1000;
  int value_size = 3;
  std::string user, password;
};

struct Conn {
  int fd = -1;
  long sent = 0;      // requests sent after sign-in
  long expected = 0;  // requests this connection will send in all
  bool signed_in = false;
  // Received bytes not yet consumed as whole frames; the consumed prefix is erased after each
  // recv.
  std::string in;
  std::string last_value;  // what the next GET must return
};

// Builds one frame: four placeholder bytes come first, Encode appends the payload after them, then
// the header is filled with the payload length, out.size() - 4. If encoding fails the result is
// empty, which sendAll sends as nothing.
std::string frame(const std::string& command, const std::vector<std::string>& args) {
  comm::Command c;
  c.command = command;
  c.args = args;
  std::string out(4, '\0');
  if (!comm::Encode(c, &out).ok()) return {};
  comm::EncodeFrameHeader(static_cast<uint32_t>(out.size() - 4), out.data());
  return out;
}

// Sends the whole string, retrying on EINTR and, on EAGAIN, waiting up to a second for the socket
// to become writable. MSG_NOSIGNAL turns a closed peer into an error instead of a signal.
bool sendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Tries each resolved address until one connects; returns that fd, or -1 if resolution fails or
// none connects. TCP_NODELAY keeps Nagle's algorithm from holding back the small request frames.
int connectTo(const Options& o) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(o.host.c_str(), std::to_string(o.port).c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (fd >= 0 && ::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(res);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// The request number `i` of connection `id` (0-based, after sign-in).
std::string request(const Options& o, int id, long i, Conn* c) {
  // In ping mode every request is the same PING frame, so per_conn equals pairs.
  if (o.mode == "ping") return frame("PING", {});
  // Requests i and i+1 share a key slot (0 and 1 use slot 0, 2 and 3 slot 1), wrapping at
  // keyspace. The connection id in the key keeps connections from overwriting each other's values.
  std::string key = "key:" + std::to_string(id) + ":" + std::to_string((i / 2) % o.keyspace);
  if (i % 2 == 0) {
    // The value is the request number padded with 'x' to value_size: i = 4 with value_size 3 gives
    // "4xx". Longer numbers are kept whole.
    std::string value = std::to_string(i);
    if (static_cast<int>(value.size()) < o.value_size) value.resize(o.value_size, 'x');
    // Remembered for the GET sent as the next request, i+1.
    c->last_value = value;
    return frame("SET", {key, value});
  }
  return frame("GET", {key});
}

// The reply to request i must have status Ok. A PING must return PONG, a SET must return OK, and a
// GET must return the value its preceding SET stored.
bool expected(const Options& o, long i, const Conn& c, const comm::Response& r) {
  if (r.status != "Ok") return false;
  if (o.mode == "ping") return r.result == "PONG";
  return i % 2 == 0 ? r.result == "OK" : r.result == c.last_value;
}

int usage() {
  std::fputs(
      "usage: loadgen --port N [--host H] [--clients N] [--pairs N] [--mode setget|ping]\n"
      "               [--keyspace N] [--value-size N] [-u user] [-p password]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  Options o;
  // Every option takes a value; a flag with nothing after it, or an unknown flag, prints usage and
  // exits 2.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--host") o.host = v;
    else if (a == "--port") o.port = std::atoi(v.c_str());
    else if (a == "--clients") o.clients = std::atoi(v.c_str());
    else if (a == "--pairs") o.pairs = std::atol(v.c_str());
    else if (a == "--mode") o.mode = v;
    else if (a == "--keyspace") o.keyspace = std::atoi(v.c_str());
    else if (a == "--value-size") o.value_size = std::atoi(v.c_str());
    else if (a == "-u" || a == "--user") o.user = v;
    else if (a == "-p" || a == "--password") o.password = v;
    else return usage();
  }
  // value_size is not checked; zero or less simply leaves values as bare numbers.
  if (o.clients < 1 || o.pairs < 1 || o.keyspace < 1 || (o.mode != "setget" && o.mode != "ping")) {
    return usage();
  }
  // In setget mode each pair is two requests, so --pairs 10000 means 20000 operations per
  // connection.
  long per_conn = o.mode == "ping" ? o.pairs : 2 * o.pairs;

  std::vector<Conn> conns(static_cast<size_t>(o.clients));
  std::vector<pollfd> pfds(conns.size());
  // The sign-in frame is built once and sent on every connection; without -u and -p, empty strings
  // are sent.
  const std::string auth = frame("auth", {o.user, o.password});
  // Every connection is opened and sent its sign-in before any reply is read; a failed connect or
  // send ends the run with 1.
  for (size_t k = 0; k < conns.size(); ++k) {
    conns[k].fd = connectTo(o);
    if (conns[k].fd < 0) {
      std::fprintf(stderr, "loadgen: cannot connect to %s port %d\n", o.host.c_str(), o.port);
      return 1;
    }
    conns[k].expected = per_conn;
    pfds[k] = {conns[k].fd, POLLIN, 0};
    if (!sendAll(conns[k].fd, auth)) return 1;
  }

  long errors = 0, done_ops = 0;
  size_t active = conns.size();
  auto start = std::chrono::steady_clock::now();
  std::vector<char> buf(64 * 1024);
  while (active > 0) {
    // Ten seconds with no readable connection counts as a stall and ends the run with 1.
    int r = ::poll(pfds.data(), pfds.size(), 10000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      std::fprintf(stderr, "loadgen: no reply for 10 s\n");
      return 1;
    }
    for (size_t k = 0; k < conns.size(); ++k) {
      // Slots set to -1 are finished. POLLHUP and POLLERR are read as well, so the recv below
      // reports the closed connection.
      if (pfds[k].fd < 0 || !(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Conn& c = conns[k];
      ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
      if (n <= 0) {
        std::fprintf(stderr, "loadgen: connection %zu closed early\n", k);
        return 1;
      }
      c.in.append(buf.data(), static_cast<size_t>(n));
      size_t pos = 0;
      // Consumes every whole frame (4-byte length header, then payload); a partial frame waits for
      // the next recv, and pos marks how far parsing got.
      while (c.in.size() - pos >= 4) {
        uint32_t len = comm::DecodeFrameHeader(c.in.data() + pos);
        if (c.in.size() - pos - 4 < len) break;
        comm::Response resp;
        // A frame that fails to decode is still consumed, so parsing stays aligned.
        bool decoded = comm::Decode(std::string_view(c.in).substr(pos + 4, len), &resp).ok();
        pos += 4 + len;
        // The first reply on a connection answers the sign-in; a refusal ends the whole run, and
        // it is not counted in done_ops.
        if (!c.signed_in) {
          if (!decoded || resp.status != "Ok") {
            std::fprintf(stderr, "loadgen: sign-in refused: %s\n", resp.result.c_str());
            return 1;
          }
          c.signed_in = true;
        } else {
          // With one request in flight, this reply answers the last one sent, number sent - 1.
          if (!decoded || !expected(o, c.sent - 1, c, resp)) ++errors;
          ++done_ops;
        }
        // Each reply triggers the next request, keeping exactly one outstanding. After the last
        // reply the socket is closed and its poll slot disabled.
        if (c.sent < c.expected) {
          if (!sendAll(c.fd, request(o, static_cast<int>(k), c.sent, &c))) return 1;
          ++c.sent;
        } else {
          ::close(c.fd);
          pfds[k].fd = -1;
          --active;
        }
      }
      c.in.erase(0, pos);
    }
  }
  // The clock started after every connection was opened and signed in, so sign-in replies are
  // timed but connecting is not.
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // With the defaults, 50 clients × 2 × 10000 gives ops=1000000.
  std::printf("clients=%d ops=%ld seconds=%.3f ops_per_sec=%.0f errors=%ld\n", o.clients,
              done_ops, seconds, done_ops / seconds, errors);
  // Any unexpected or undecodable reply makes the exit code 1.
  return errors == 0 ? 0 : 1;
}
