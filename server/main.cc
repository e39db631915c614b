// velmor-server: an in-memory key-value server speaking the Velmor wire protocol.
//
//   velmor-server [--host H] [--port P] [--accounts FILE] [--max-frame BYTES]
//                 [--max-clients N]
//
// Accounts come from --accounts FILE or else the VELMOR_SERVER_ACCOUNTS environment
// variable, both holding "user password" lines. With neither, every sign-in is accepted.
// Once listening, prints "listening on HOST:PORT" on standard output. SIGINT and SIGTERM
// stop it cleanly (exit status 0).
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "accounts.h"
#include "engine.h"
#include "server.h"
#include "store.h"

namespace {

constexpr char kUsage[] =
    "Usage: velmor-server [options]\n"
    "\n"
    "Options:\n"
    "  --host HOST          address to listen on (default 127.0.0.1)\n"
    "  --port PORT          port to listen on; 0 picks a free one (default 9219)\n"
    "  --accounts FILE      file of \"user password\" lines allowed to sign in\n"
    "                       (default: the VELMOR_SERVER_ACCOUNTS variable, same format;\n"
    "                       with neither, every sign-in is accepted)\n"
    "  --max-frame BYTES    largest frame accepted (default 536870912)\n"
    "  --max-clients N      most connections served at once (default 1024)\n"
    "  -h, --help           show this help\n";

server::Server* g_server = nullptr;

extern "C" void onStopSignal(int) {
  if (g_server != nullptr) g_server->Stop();
}

template <class T>
bool parseNumber(std::string_view text, T min, T max, T* out) {
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "velmor-server: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  server::ServerOptions options;
  std::optional<std::string> accounts_file;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::string_view name = arg, value;
    bool has_value = false;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    auto takeValue = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (name == "--host") {
      if (!takeValue()) return usageError("--host needs a value");
      options.host = std::string(value);
    } else if (name == "--port") {
      if (!takeValue() || !parseNumber(value, 0, 65535, &options.port)) {
        return usageError("--port needs a number from 0 to 65535");
      }
    } else if (name == "--accounts") {
      if (!takeValue()) return usageError("--accounts needs a file name");
      accounts_file = std::string(value);
    } else if (name == "--max-frame") {
      if (!takeValue() || !parseNumber<uint32_t>(value, 0, UINT32_MAX, &options.max_frame)) {
        return usageError("--max-frame needs a number of bytes from 0 to 4294967295");
      }
    } else if (name == "--max-clients") {
      if (!takeValue() || !parseNumber(value, 1, 1 << 20, &options.max_clients)) {
        return usageError("--max-clients needs a positive number");
      }
    } else {
      return usageError("unknown argument '" + std::string(arg) + "'");
    }
  }

  std::optional<server::Accounts> accounts;
  if (accounts_file) {
    auto r = server::Accounts::ReadFile(*accounts_file);
    if (!r.ok()) {
      std::fprintf(stderr, "velmor-server: %s\n", r.status().message().c_str());
      return 1;
    }
    accounts = std::move(r.value());
  } else if (const char* env = std::getenv("VELMOR_SERVER_ACCOUNTS"); env && *env) {
    auto r = server::Accounts::Parse(env);
    if (!r.ok()) {
      std::fprintf(stderr, "velmor-server: VELMOR_SERVER_ACCOUNTS: %s\n",
                   r.status().message().c_str());
      return 1;
    }
    accounts = std::move(r.value());
  }

  ::signal(SIGPIPE, SIG_IGN);

  server::Store store;
  server::ServerStats stats;
  stats.start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  server::Engine engine(&store, accounts ? &*accounts : nullptr, &stats);
  server::Server srv(options, &engine, &store, &stats);
  if (auto st = srv.Listen(); !st.ok()) {
    std::fprintf(stderr, "velmor-server: %s\n", st.message().c_str());
    return 1;
  }

  g_server = &srv;
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);

  if (!accounts) {
    std::fputs("velmor-server: no accounts configured; every sign-in is accepted\n", stderr);
  } else {
    std::fprintf(stderr, "velmor-server: %zu account(s) configured\n", accounts->size());
  }
  std::printf("listening on %s\n", srv.address().c_str());
  std::fflush(stdout);

  base::Status st = srv.Run();
  g_server = nullptr;
  if (!st.ok()) {
    std::fprintf(stderr, "velmor-server: %s\n", st.message().c_str());
    return 1;
  }
  return 0;
}
