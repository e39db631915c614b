// server_keys: how long one hostile KEYS holds up velmor-server.
//
//   server_keys <velmor-server> [key-bytes (default 1048576)] [rounds (default 3)]
//
// Starts the server on a free port, stores one key of `key-bytes` letters "a", then sends
// KEYS patterns of the largest accepted length that are built to make a naive matcher
// backtrack at every byte (a star, a long run of "a" and a "b" that never comes, and a
// star; the same with "?" and classes mixed in). While each runs, a second connection sends PINGs one
// after another and records the slowest answer: that is how long every other client was
// kept waiting. Prints one line per pattern and exits 1 when any KEYS or PING took more
// than one second, the bound for a single command.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "net/tcp.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPatternBytes = 1024;
constexpr double kBoundSeconds = 1.0;

class Client {
 public:
  bool Connect(int port) {
    auto c = net::TcpConn::Dial("127.0.0.1", std::to_string(port));
    if (!c.ok()) {
      std::fprintf(stderr, "%s\n", c.status().message().c_str());
      return false;
    }
    conn_ = std::move(c.value());
    return Call("auth", {"bench", "bench"}).status == "Ok";
  }

  comm::Response Call(const std::string& command, const std::vector<std::string>& args) {
    comm::Response r;
    comm::Command c;
    c.command = command;
    c.args = args;
    std::string out(4, '\0');
    if (!comm::Encode(c, &out).ok()) return r;
    const uint32_t n = static_cast<uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(n >> (24 - 8 * i));
    if (!conn_->WriteAll(out).ok()) return r;
    std::string head(4, '\0');
    if (!readExactly(head.data(), 4)) return r;
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len = len << 8 | static_cast<unsigned char>(head[i]);
    std::string payload(len, '\0');
    if (!readExactly(payload.data(), len) || !comm::Decode(payload, &r).ok()) return {};
    return r;
  }

 private:
  bool readExactly(char* buf, size_t n) {
    while (n > 0) {
      auto got = conn_->Read(buf, n);
      if (!got.ok() || *got == 0) return false;
      buf += *got;
      n -= *got;
    }
    return true;
  }
  std::unique_ptr<net::TcpConn> conn_;
};

// Starts the server with --port 0 and reads the port from its "listening on" line.
pid_t startServer(const char* path, int* port) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(path), const_cast<char*>("--port"), const_cast<char*>("0"),
                  nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string line;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
  close(fds[0]);
  const size_t colon = line.rfind(':');
  *port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  return pid;
}

std::vector<std::pair<std::string, std::string>> hostilePatterns() {
  // The trailing star leaves the long piece unanchored, so it has to be searched for.
  std::string literal = "*" + std::string(kPatternBytes - 3, 'a') + "b*";
  std::string any = "*";
  while (any.size() < kPatternBytes - 2) any += (any.size() % 2) ? "a" : "?";
  any += "b*";
  std::string cls = "*";
  while (cls.size() + 4 < kPatternBytes) cls += (cls.size() % 4 == 1) ? "[a]" : "a";
  cls += "b*";
  return {{"star + literal", literal}, {"star + ? and a", any}, {"star + [a] and a", cls}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: server_keys <velmor-server> [key-bytes] [rounds]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const size_t key_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : (1u << 20);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  int port = 0;
  const pid_t server = startServer(argv[1], &port);
  if (server < 0 || port == 0) {
    std::fprintf(stderr, "velmor-server did not start\n");
    return 1;
  }
  int status = 0;
  {
    Client keys, pinger;
    if (!keys.Connect(port) || !pinger.Connect(port) ||
        keys.Call("SET", {std::string(key_bytes, 'a'), "v"}).status != "Ok") {
      std::fprintf(stderr, "could not set up the key\n");
      status = 1;
    }
    for (const auto& [name, pattern] : hostilePatterns()) {
      if (status != 0) break;
      double worst_keys = 0, worst_ping = 0;
      for (int round = 0; round < rounds; ++round) {
        std::atomic<bool> done{false};
        double slowest_ping = 0;
        std::thread ping([&] {
          while (!done.load()) {
            const auto t0 = Clock::now();
            if (pinger.Call("PING", {}).status != "Ok") break;
            slowest_ping = std::max(slowest_ping,
                                    std::chrono::duration<double>(Clock::now() - t0).count());
          }
        });
        const auto t0 = Clock::now();
        const comm::Response r = keys.Call("KEYS", {pattern});
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        done = true;
        ping.join();
        if (r.status != "Ok") {
          std::fprintf(stderr, "KEYS failed: %s %s\n", r.status.c_str(), r.result.c_str());
          status = 1;
        }
        worst_keys = std::max(worst_keys, took);
        worst_ping = std::max(worst_ping, slowest_ping);
      }
      std::printf("KEYS %-18s (%zu-byte pattern, %zu-byte key): slowest %.4f s; slowest PING "
                  "meanwhile %.4f s\n",
                  name.c_str(), pattern.size(), key_bytes, worst_keys, worst_ping);
      if (worst_keys > kBoundSeconds || worst_ping > kBoundSeconds) {
        std::printf("  over the bound of %.1f s\n", kBoundSeconds);
        status = 1;
      }
    }
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return status;
}
