// Rendering of replies: "\n<status> <body>\n\n", the status green for "Ok" and red otherwise.
// A successful result that is a JSON object (or null, shown as "{}") is pretty-printed with
// coloured tokens; any other result is shown byte for byte as received, except that on a
// terminal the status and such a result have their control characters made visible (a reply
// must not be able to drive the terminal). Each block is built whole and written with one
// write, except a pretty-printed result whose
// text would be out of all proportion to the reply (deep nesting: every line is indented by
// its depth), which is written in pieces of bounded size as it is made.
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "handler/cmd_handle.h"
#include "membuf/buffer.h"
#include "json/printer.h"
#include "json/reader.h"
#include "term/color.h"
#include "term/visible.h"

namespace handler {
namespace {

const term::TextColor kOkStatus{32};
const term::TextColor kErrorStatus{31};
// A block is written with one write unless its text outgrows this plus eight times the result.
constexpr size_t kSpillAt = size_t{64} << 20;

// The token colours of a pretty-printed result, made afresh for each reply.
struct TokenColours {
  TokenColours() {
    if (!term::colorEnabled) return;
    const term::TextColor colours[] = {{37}, {32}, {36}, {33}, {35}};
    json::TokenStyle* styles[] = {&options.key, &options.string, &options.number,
                                  &options.boolean, &options.null};
    for (int i = 0; i < 5; ++i) {
      seqs[2 * i] = term::StartSequence(colours[i]);
      seqs[2 * i + 1] = term::ResetSequence(colours[i]);
      *styles[i] = json::TokenStyle{seqs[2 * i], seqs[2 * i + 1]};
    }
  }
  std::string seqs[10];
  json::PrintOptions options;
};

// Bytes from the server: as they are, or on a terminal with their controls made visible.
bool appendReceived(std::string_view text, bool terminal, membuf::Buffer* out) {
  if (!terminal) return out->Append(text);
  return term::ForEachVisiblePiece(text, [out](std::string_view piece) { return out->Append(piece); });
}

// "\n" + coloured status + " ".
bool appendHead(const term::TextColor& colour, std::string_view status, bool terminal, membuf::Buffer* out) {
  return out->Append("\n") &&
         out->Append(term::colorize(colour, terminal ? term::Visible(status) : std::string(status))) &&
         out->Append(" ");
}

bool buildRaw(const term::TextColor& colour, const comm::Response& resp, bool terminal, membuf::Buffer* out) {
  out->Clear();
  return out->Reserve(resp.status.size() + resp.result.size() + 32) &&
         appendHead(colour, resp.status, terminal, out) && appendReceived(resp.result, terminal, out) &&
         out->Append("\n\n");
}

// With `spill` set, an output far larger than the result (deep nesting indents every line by
// its depth) is written out in pieces as it is made instead of being held whole.
bool buildSuccess(const comm::Response& resp, bool terminal, membuf::Buffer* out,
                  const std::function<bool(std::string_view)>& spill = nullptr) {
  json::Document doc;
  if (!json::Read(resp.result, {}, &doc).ok()) return buildRaw(kOkStatus, resp, terminal, out);
  json::Kind kind = doc.root_kind();
  if (kind != json::Kind::kObject && kind != json::Kind::kNull) {
    return buildRaw(kOkStatus, resp, terminal, out);
  }
  if (!appendHead(kOkStatus, resp.status, terminal, out)) return false;
  if (kind == json::Kind::kNull) return out->Append("{}\n\n");
  TokenColours colours;
  colours.options.escape_c1 = terminal;  // C1 controls inside strings stay visible on a terminal
  bool spilled = false;
  if (spill) {
    colours.options.spill = [&](std::string_view part) {
      spilled = true;
      return spill(part);
    };
    colours.options.spill_at = kSpillAt + 8 * resp.result.size();
  }
  if (!json::renderJSON(doc, 0, colours.options, out).ok()) {
    if (spilled) return false;  // part of it is out already
    // Out of memory part way: show the result as received instead, if that still fits.
    *out = membuf::Buffer();
    return buildRaw(kOkStatus, resp, terminal, out);
  }
  return out->Append("\n\n");
}

}  // namespace

// Out of memory anywhere loses the block, like a failed write.
std::string FormatSuccess(const comm::Response& resp, bool terminal) {
  try {
    membuf::Buffer b;
    if (!buildSuccess(resp, terminal, &b)) return std::string();
    return std::string(b.view());
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

std::string FormatError(const comm::Response& resp, bool terminal) {
  try {
    membuf::Buffer b;
    if (!buildRaw(kErrorStatus, resp, terminal, &b)) return std::string();
    return std::string(b.view());
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

base::Status printSuccess(const comm::Response& resp, Output& out) {
  base::Status written;
  try {
    membuf::Buffer b;
    auto spill = [&](std::string_view part) {
      written = out.Write(part);
      return written.ok();
    };
    if (buildSuccess(resp, out.IsTerminal(), &b, spill)) written = out.Write(b.view());
  } catch (const std::bad_alloc&) {
  }
  return written;
}

base::Status printError(const comm::Response& resp, Output& out) {
  try {
    membuf::Buffer b;
    if (buildRaw(kErrorStatus, resp, out.IsTerminal(), &b)) return out.Write(b.view());
  } catch (const std::bad_alloc&) {
  }
  return base::OkStatus();
}

}  // namespace handler
