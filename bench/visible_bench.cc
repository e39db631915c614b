// Rendering a reply for a terminal (controls made visible) against rendering it for a pipe
// (bytes kept), on replies with no control characters, where the check must cost next to
// nothing.
//
//   visible_bench [megabytes]      (default 16)
//
// For each kind of reply, the two renderings alternate, each timed over several rounds in CPU
// time of this thread (the machine may be shared); the best of each is printed with the
// difference in percent. The block goes to an output that drops it, so the write itself is
// not counted (it would only make the difference smaller).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/comm.h"
#include "handler/cmd_handle.h"
#include "handler/output.h"
#include "term/color.h"

namespace {

const char* const kWords[] = {"alpha", "beta", "gamma", "Zürich", "São Paulo", "東京", "naïve", "emoji 😀",
                              "plain", "server", "replica", "a/b", "R&D", "tab\there", "line\nbreak"};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

std::string text(size_t bytes, bool ascii_only) {
  std::string out;
  uint64_t s = 0x9E3779B97F4A7C15ull;
  while (out.size() < bytes) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    std::string w = kWords[s % kWordCount];
    if (ascii_only) {
      for (char& c : w) {
        if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20) c = 'x';
      }
    }
    out += w;
    out += ' ';
  }
  return out;
}

std::string object(size_t bytes) {
  std::string out = "{";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ',';
    out += "\"key" + std::to_string(i) + "\":{\"name\":\"" + text(40, false) + "\",\"n\":" + std::to_string(i * 7) +
           ",\"tags\":[\"a\",\"b\",true,null]}";
  }
  out += "}";
  return out;
}

// Takes each block and drops it.
class Drop final : public handler::Output {
 public:
  explicit Drop(bool terminal) : terminal_(terminal) {}
  base::Status Write(std::string_view text) override {
    bytes += text.size();
    return base::OkStatus();
  }
  bool IsTerminal() const override { return terminal_; }
  size_t bytes = 0;

 private:
  bool terminal_;
};

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(const comm::Response& r, bool terminal, size_t* sink) {
  Drop out(terminal);
  const double t0 = cpuNow();
  base::Status st = r.status == "Ok" ? handler::printSuccess(r, out) : handler::printError(r, out);
  const double t1 = cpuNow();
  st.IgnoreError();
  *sink += out.bytes;
  return t1 - t0;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const size_t bytes = mb << 20;
  term::colorEnabled = false;
  struct Kind {
    const char* name;
    comm::Response reply;
  };
  const Kind kinds[] = {
      {"JSON object, pretty-printed", {.status = "Ok", .result = object(bytes)}},
      {"ASCII text, as received", {.status = "Ok", .result = text(bytes, true)}},
      {"UTF-8 text, as received", {.status = "Ok", .result = text(bytes, false)}},
      {"UTF-8 text, error status", {.status = "Err", .result = text(bytes, false)}},
  };
  size_t sink = 0;
  std::printf("%-30s %12s %12s %9s\n", "reply", "pipe (ms)", "terminal (ms)", "extra");
  for (const Kind& k : kinds) {
    double pipe = 1e9, tty = 1e9;
    for (int round = 0; round < 7; ++round) {
      pipe = std::min(pipe, seconds(k.reply, false, &sink));
      tty = std::min(tty, seconds(k.reply, true, &sink));
    }
    std::printf("%-30s %12.2f %12.2f %8.1f%%\n", k.name, pipe * 1e3, tty * 1e3, (tty - pipe) / pipe * 100);
  }
  std::fprintf(stderr, "(%zu MiB per reply; %zu bytes rendered)\n", mb, sink);
  return 0;
}
