// Rendering a reply for a terminal (controls made visible) against rendering it for a pipe
// (bytes kept), on replies with no control characters, where the check must cost next to
// nothing.
//
//   visible_bench [megabytes]      (default 16)
//
// For each kind of reply, the two renderings alternate, each timed over several rounds; the
// best time of each is printed with the difference in percent.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/comm.h"
#include "handler/cmd_handle.h"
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
    const char* w = kWords[s % kWordCount];
    if (ascii_only && static_cast<unsigned char>(w[1]) >= 0x80) w = "ascii";
    if (ascii_only && (w[3] == '\t' || w[4] == '\n')) w = "words";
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

double seconds(const comm::Response& r, bool terminal, size_t* sink) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::string block = r.status == "Ok" ? handler::FormatSuccess(r, terminal) : handler::FormatError(r, terminal);
  const auto t1 = std::chrono::steady_clock::now();
  *sink += block.size();
  return std::chrono::duration<double>(t1 - t0).count();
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
