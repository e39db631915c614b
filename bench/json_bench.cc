// Reply rendering speed and memory.
//
//   json_bench gen <megabytes> <file>            writes a realistic JSON object of about that size
//   json_bench render <file> [--color] [--write] [--repeat N]
//       reads the file, then times decoding and pretty-printing the way a reply is shown (the
//       block "\n<status> <body>\n\n" built whole in memory); --write also writes the block to
//       standard output in one go. Prints timings and peak memory to standard error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "membuf/buffer.h"
#include "json/printer.h"
#include "json/reader.h"

namespace {

// Small deterministic generator so every run sees the same input.
struct Rng {
  // Xorshift state. It must start nonzero, because the shifts and xors below map a zero state to
  // zero forever.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  // Each call advances the state by one 64-bit xorshift step (shifts 13, 7, 17) and returns it, so
  // the whole sequence is fixed by the starting value.
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Maps the next state to [0, n) by modulo; n must be at least 1, since n == 0 divides by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

// Each entry is pasted verbatim between JSON quotes, so the backslash sequences are already JSON
// escapes in the generated file, and the non-ASCII entries put multi-byte UTF-8 into names, tags
// and notes.
const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "Zürich", "São Paulo", "Kraków",
                              "東京", "naïve", "café", "résumé", "\\\"quoted\\\"", "tab\\there",
                              "line\\nbreak", "a/b", "<b>bold</b>", "R&D", "emoji 😀", "x\\u00e9y",
                              "plain", "server", "replica", "cluster", "shard"};
// The count is derived from the array, so adding or removing a word needs no other change.
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Appends n random words separated by single spaces, with nothing before the first or after the
// last; n == 0 appends nothing.
void words(Rng& r, std::string& out, int n) {
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += kWords[r.Below(kWordCount)];
  }
}

// Appends one complete JSON object for item `id`; the caller adds the commas between records.
// Every field consumes values from r, so changing the order or number of calls here changes every
// later record.
void record(Rng& r, std::string& out, int id) {
  char num[256];
  out += "{\"name\":\"";
  words(r, out, 2 + r.Below(3));
  // Closes the name string, then adds the id, a score from 0 to about 1003 (Below gives 500000 →
  // 500000 / 997.0 → "501.505" under %.6g), and a random boolean.
  std::snprintf(num, sizeof(num), "\",\"id\":%d,\"score\":%.6g,\"active\":%s,", id,
                r.Below(1000000) / 997.0, r.Below(2) ? "true" : "false");
  out += num;
  out += "\"tags\":[";
  // Zero to four tags; zero produces an empty array "[]".
  int tags = r.Below(5);
  for (int i = 0; i < tags; ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += kWords[r.Below(kWordCount)];
    out += '"';
  }
  out += "],\"address\":{\"zip\":\"";
  // Zip is 10000 plus 0..89998, so always five digits, from 10000 to 99998.
  out += std::to_string(10000 + r.Below(89999));
  out += "\",\"city\":\"";
  words(r, out, 1);
  out += "\",\"geo\":{\"lon\":";
  // Longitude in [-180, 180) and latitude in [-90, 90) at steps of 0.0001, printed with seven
  // decimals; the format also closes the geo and address objects.
  std::snprintf(num, sizeof(num), "%.7f,\"lat\":%.7f}},", r.Below(3600000) / 10000.0 - 180,
                r.Below(1800000) / 10000.0 - 90);
  out += num;
  out += "\"history\":[";
  // Zero to three history events per record.
  int events = r.Below(4);
  for (int i = 0; i < events; ++i) {
    if (i > 0) out += ',';
    // Delta is printed as an integer part and a two-digit fraction: Below(200) = 97 and Below(100)
    // = 7 give -3 and 7, printed "-3.07".
    std::snprintf(num, sizeof(num), "{\"ts\":%lld,\"delta\":%d.%02d,\"note\":",
                  1700000000000LL + static_cast<long long>(r.Below(1000000000)),
                  r.Below(200) - 100, r.Below(100));
    out += num;
    // One note in three is null; the rest are strings of 3 to 10 words.
    if (r.Below(3) == 0) {
      out += "null";
    } else {
      out += '"';
      words(r, out, 3 + r.Below(8));
      out += '"';
    }
    out += '}';
  }
  out += "],\"description\":\"";
  words(r, out, 5 + r.Below(20));
  out += "\",\"ratio\":";
  // Ratio uses %.17g, so long digit strings appear. Big is shifted right one bit, so it stays
  // below 2^63. Tiny is a %g mantissa followed by an exponent from e-5 to e-24, e.g. "4.2e-7" or
  // "0e-9".
  std::snprintf(num, sizeof(num), "%.17g,\"big\":%llu,\"tiny\":%ge-%d,\"parent\":null}",
                r.Below(1000000) / 7.0, static_cast<unsigned long long>(r.Next() >> 1),
                r.Below(100) / 10.0, 5 + r.Below(20));
  out += num;
}

// Appends records until the text reaches `bytes`, so the result overshoots by up to one record
// plus the trailer. Rng's fixed seed makes equal sizes give equal output; bytes == 0 gives an
// empty items array and count 0.
std::string generate(size_t bytes) {
  Rng r;
  std::string out;
  // The extra 4096 bytes leave room for the record that crosses the target and the closing
  // trailer.
  out.reserve(bytes + 4096);
  out += "{\"version\":3,\"items\":[";
  int id = 0;
  while (out.size() < bytes) {
    if (id > 0) out += ',';
    record(r, out, id++);
  }
  out += "],\"count\":" + std::to_string(id) + ",\"meta\":{\"source\":\"bench\",\"ok\":true}}";
  return out;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// ru_maxrss is the process's peak resident size so far and never falls, so each reading includes
// all earlier peaks; callers multiply it by 1024, treating it as KiB.
long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Writes all n bytes to standard output, resuming after short writes; any -1 or 0 return, an
// interrupted call included, ends with false.
bool writeAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(1, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Returns the process exit code: 0 after printing the report, 1 if the file can't be read or the
// input doesn't decode or print.
int render(const char* path, bool color, bool write_out, int repeat) {
  // The reply as a client holds it: one buffer of exactly its size, read straight into
  // huge pages where the system offers them.
  int fd = ::open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  membuf::Buffer input;
  // Reserves one byte beyond the file size; the loop below still reads exactly st_size bytes.
  if (!input.Reserve(static_cast<size_t>(st.st_size) + 1)) return 1;
  // Reads into the free space at end() and Commits each chunk. An error or early end of file
  // (fewer bytes than fstat reported) returns 1.
  while (input.size() < static_cast<size_t>(st.st_size)) {
    ssize_t n = ::read(fd, input.end(), static_cast<size_t>(st.st_size) - input.size());
    if (n <= 0) return 1;
    input.Commit(static_cast<size_t>(n));
  }
  ::close(fd);
  std::string_view text = input.view();
  // Peak memory once the input is loaded, reported separately so rendering cost can be told apart
  // from holding the file.
  long base_kib = peakKiB();
  // Each token kind gets a before/after escape pair; plain keeps the defaults.
  json::PrintOptions colour;
  colour.key = {"\x1b[37m", "\x1b[0m"};
  colour.string = {"\x1b[32m", "\x1b[0m"};
  colour.number = {"\x1b[36m", "\x1b[0m"};
  colour.boolean = {"\x1b[33m", "\x1b[0m"};
  colour.null = {"\x1b[35m", "\x1b[0m"};
  const json::PrintOptions plain;
  // Each phase keeps its best time over all rounds; 1e30 starts above any real measurement.
  double best_read = 1e30, best_print = 1e30, best_write = 1e30;
  size_t out_size = 0;
  // Every round decodes into a fresh Document and builds a fresh block, so allocation is timed and
  // the peak covers the largest single round.
  for (int i = 0; i < repeat; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    json::Document doc;
    if (!json::Read(text, {}, &doc).ok()) {
      std::fprintf(stderr, "input does not decode\n");
      return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    membuf::Buffer block;
    // The block has the shape of a shown reply: newline, status word, space, pretty-printed body,
    // blank line.
    block.Append(color ? "\n\x1b[32mOk\x1b[0m " : "\nOk ");
    if (!json::renderJSON(doc, 0, color ? colour : plain, &block).ok()) return 1;
    block.Append("\n\n");
    auto t2 = std::chrono::steady_clock::now();
    // The write result is ignored; only its time is kept, which stays near zero without --write.
    if (write_out) writeAll(block.data(), block.size());
    auto t3 = std::chrono::steady_clock::now();
    best_read = std::min(best_read, seconds(t0, t1));
    best_print = std::min(best_print, seconds(t1, t2));
    best_write = std::min(best_write, seconds(t2, t3));
    out_size = block.size();
  }
  // MB here means 1e6 bytes, while gen counts 1024 * 1024 per megabyte, so "gen 1" is reported as
  // about 1.0 MB.
  double mb = static_cast<double>(text.size()) / 1e6;
  long peak = peakKiB();
  // Throughput divides input MB by best read plus best print, which may come from different
  // rounds: 100 MB with 200 ms and 300 ms gives 200 MB/s. The factor is peak bytes over input
  // bytes.
  std::fprintf(stderr,
               "input %.1f MB, output %.1f MB, colour %s: read %.1f ms, print %.1f ms, "
               "write %.1f ms; decode+print %.0f MB/s; peak RSS %.1f MB (%.2fx input; "
               "%.1f MB before rendering)\n",
               mb, static_cast<double>(out_size) / 1e6, color ? "on" : "off", best_read * 1e3,
               best_print * 1e3, best_write * 1e3, mb / (best_read + best_print),
               static_cast<double>(peak) * 1024 / 1e6,
               static_cast<double>(peak) * 1024 / static_cast<double>(text.size()),
               static_cast<double>(base_kib) * 1024 / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "gen") == 0) {
    // The size may be fractional: 0.5 gives a target of 524288 bytes.
    std::string s = generate(static_cast<size_t>(std::atof(argv[2]) * 1024 * 1024));
    std::ofstream out(argv[3], std::ios::binary);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    // The stream tests false if the file could not be opened or the write failed.
    return out ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "render") == 0) {
    bool color = false, write_out = false;
    int repeat = 1;
    // Options after the file may come in any order; unknown ones are ignored, and so is a trailing
    // --repeat with no value.
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--color") == 0) color = true;
      if (std::strcmp(argv[i], "--write") == 0) write_out = true;
      if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::atoi(argv[++i]);
    }
    // A repeat below 1, including the 0 atoi returns for non-numeric text, runs one round.
    return render(argv[2], color, write_out, repeat < 1 ? 1 : repeat);
  }
  std::fprintf(stderr,
               "usage: json_bench gen <megabytes> <file>\n"
               "       json_bench render <file> [--color] [--write] [--repeat N]\n");
  return 2;
}
