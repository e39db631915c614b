// velmor-server: an in-memory key-value server speaking the Velmor wire protocol.
//
//   velmor-server [--host H] [--port P] [--accounts FILE] [--max-frame BYTES]
//                 [--max-clients N] [--auth-frame BYTES] [--auth-timeout SECS]
//                 [--reply-limit BYTES] [--reply-total BYTES]
//
// Accounts come from --accounts FILE or else the VELMOR_SERVER_ACCOUNTS environment
// variable, both holding "user password" lines. With neither, every sign-in is accepted.
// Once listening, prints "listening on HOST:PORT" on standard output. SIGINT and SIGTERM
// stop it cleanly (exit status 0).
#include <signal.h>
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cmath>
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

struct Settings {
  server::ServerOptions server;
  std::optional<std::string> accounts_file;
};

template <class T>
bool parseNumber(std::string_view text, T min, T max, T* out) {
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

// Seconds with an optional fraction, more than 0 and at most a day; kept in milliseconds.
bool parseSeconds(std::string_view text, std::chrono::milliseconds* out) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  if (!(seconds > 0 && seconds <= 86400)) return false;
  *out = std::chrono::milliseconds(std::max<int64_t>(1, std::llround(seconds * 1000)));
  return true;
}

// The options, in the order of the help text. `complaint` follows the option's name when
// its value is missing or unusable.
struct Option {
  const char* name;
  const char* value;  // shown after the name in the help text
  const char* help;   // lines after the first are indented under the first
  const char* complaint;
  bool (*apply)(std::string_view value, Settings* s);
};

constexpr Option kOptions[] = {
    {"--host", "HOST", "address to listen on (default 127.0.0.1)", "needs a value",
     [](std::string_view v, Settings* s) {
       s->server.host = std::string(v);
       return true;
     }},
    {"--port", "PORT", "port to listen on; 0 picks a free one (default 9219)",
     "needs a number from 0 to 65535",
     [](std::string_view v, Settings* s) { return parseNumber(v, 0, 65535, &s->server.port); }},
    {"--accounts", "FILE",
     "file of \"user password\" lines allowed to sign in\n"
     "(default: the VELMOR_SERVER_ACCOUNTS variable, same format;\n"
     "with neither, every sign-in is accepted)",
     "needs a file name",
     [](std::string_view v, Settings* s) {
       s->accounts_file = std::string(v);
       return true;
     }},
    {"--max-frame", "BYTES", "largest frame accepted (default 536870912)",
     "needs a number of bytes from 0 to 4294967295",
     [](std::string_view v, Settings* s) {
       return parseNumber<uint32_t>(v, 0, UINT32_MAX, &s->server.max_frame);
     }},
    {"--max-clients", "N", "most connections served at once (default 1024)",
     "needs a positive number",
     [](std::string_view v, Settings* s) {
       return parseNumber(v, 1, 1 << 20, &s->server.max_clients);
     }},
    {"--auth-frame", "BYTES", "largest frame accepted before signing in (default 65536)",
     "needs a number of bytes from 0 to 4294967295",
     [](std::string_view v, Settings* s) {
       return parseNumber<uint32_t>(v, 0, UINT32_MAX, &s->server.max_auth_frame);
     }},
    {"--auth-timeout", "SECS", "time a connection has to sign in (default 10)",
     "needs a number of seconds above 0, at most 86400",
     [](std::string_view v, Settings* s) { return parseSeconds(v, &s->server.auth_timeout); }},
    {"--reply-limit", "BYTES",
     "unsent replies one connection may hold before it is closed,\n"
     "and largest single reply (default 67108864)",
     "needs a positive number of bytes",
     [](std::string_view v, Settings* s) {
       return parseNumber<size_t>(v, 1, SIZE_MAX, &s->server.max_reply_bytes);
     }},
    {"--reply-total", "BYTES",
     "unsent replies all connections may hold together; past it,\n"
     "those holding the most are closed (default 1073741824)",
     "needs a positive number of bytes",
     [](std::string_view v, Settings* s) {
       return parseNumber<size_t>(v, 1, SIZE_MAX, &s->server.max_reply_total);
     }},
};

std::string usage() {
  constexpr size_t kColumn = 21;  // where the help texts start, after two blanks
  auto line = [&](std::string left, std::string_view help) {
    std::string out = "  " + left + std::string(left.size() < kColumn ? kColumn - left.size() : 1, ' ');
    for (size_t start = 0;;) {
      size_t nl = help.find('\n', start);
      out.append(help.substr(start, nl - start));
      out += '\n';
      if (nl == std::string_view::npos) break;
      out.append(2 + kColumn, ' ');
      start = nl + 1;
    }
    return out;
  };
  std::string text = "Usage: velmor-server [options]\n\nOptions:\n";
  for (const Option& o : kOptions) text += line(std::string(o.name) + " " + o.value, o.help);
  text += line("-h, --help", "show this help");
  return text;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "velmor-server: %s\n%s", message.c_str(), usage().c_str());
  return 2;
}

// Reads the command line into *settings. Returns -1 to go on, else the exit status.
int parseArgs(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(usage().c_str(), stdout);
      return 0;
    }
    std::string_view name = arg, value;
    bool has_value = false;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const Option* option = nullptr;
    for (const Option& o : kOptions) {
      if (name == o.name) option = &o;
    }
    if (option == nullptr) return usageError("unknown argument '" + std::string(arg) + "'");
    if (!has_value && i + 1 < argc) {
      value = argv[++i];
      has_value = true;
    }
    if (!has_value || !option->apply(value, settings)) {
      return usageError(std::string(option->name) + " " + option->complaint);
    }
  }
  return -1;
}

// Accounts from --accounts or the environment; nullopt with *failed unset means none are
// configured (every sign-in accepted).
std::optional<server::Accounts> loadAccounts(const Settings& settings, bool* failed) {
  *failed = false;
  if (settings.accounts_file) {
    auto r = server::Accounts::ReadFile(*settings.accounts_file);
    if (!r.ok()) {
      std::fprintf(stderr, "velmor-server: %s\n", r.status().message().c_str());
      *failed = true;
      return std::nullopt;
    }
    return std::move(r.value());
  }
  if (const char* env = std::getenv("VELMOR_SERVER_ACCOUNTS"); env && *env) {
    auto r = server::Accounts::Parse(env);
    if (!r.ok()) {
      std::fprintf(stderr, "velmor-server: VELMOR_SERVER_ACCOUNTS: %s\n",
                   r.status().message().c_str());
      *failed = true;
      return std::nullopt;
    }
    return std::move(r.value());
  }
  return std::nullopt;
}

// Every connection takes a descriptor: raises the process's soft limit as far as needed and
// allowed, and lowers --max-clients to what fits. False when not even one client fits.
bool fitClientsToDescriptors(int* max_clients) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return true;
  const rlim_t wanted = static_cast<rlim_t>(*max_clients) + server::kReservedDescriptors;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < wanted) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, rl.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= wanted) return true;
  const long fit = static_cast<long>(rl.rlim_cur) - server::kReservedDescriptors;
  if (fit < 1) {
    std::fprintf(stderr,
                 "velmor-server: only %ld file descriptors allowed (ulimit -n); at least %d "
                 "are needed\n",
                 static_cast<long>(rl.rlim_cur), server::kReservedDescriptors + 1);
    return false;
  }
  std::fprintf(stderr,
               "velmor-server: --max-clients lowered from %d to %ld: only %ld file descriptors "
               "allowed (ulimit -n)\n",
               *max_clients, fit, static_cast<long>(rl.rlim_cur));
  *max_clients = static_cast<int>(fit);
  return true;
}

server::Server* g_server = nullptr;

extern "C" void onStopSignal(int) {
  if (g_server != nullptr) g_server->Stop();
}

int serve(const Settings& settings, const server::Accounts* accounts) {
  server::Store store;
  server::ServerStats stats;
  stats.start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  server::Engine engine(&store, accounts, &stats);
  server::Server srv(settings.server, &engine, &store, &stats);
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

  if (accounts == nullptr) {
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

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (int status = parseArgs(argc, argv, &settings); status >= 0) return status;
  bool failed = false;
  std::optional<server::Accounts> accounts = loadAccounts(settings, &failed);
  if (failed) return 1;
  if (!fitClientsToDescriptors(&settings.server.max_clients)) return 1;
  ::signal(SIGPIPE, SIG_IGN);
  return serve(settings, accounts ? &*accounts : nullptr);
}
