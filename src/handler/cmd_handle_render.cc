// Rendering of replies: "\n<status> <body>\n\n", the status green for "Ok" and red otherwise.
// A successful result that is a JSON object (or null, shown as "{}") is pretty-printed with
// coloured tokens; any other result is shown byte for byte as received. Each block is built
// whole and written to standard output with one write.
#include <string>
#include <string_view>

#include "handler/cmd_handle.h"
#include "json/buffer.h"
#include "json/printer.h"
#include "json/reader.h"
#include "term/color.h"
#include "term/console.h"

namespace handler {
namespace {

const term::TextColor kOkStatus{32};
const term::TextColor kErrorStatus{31};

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

// "\n" + coloured status + " ".
bool appendHead(const term::TextColor& colour, std::string_view status, json::Buffer* out) {
  std::string head = "\n" + term::colorize(colour, status) + " ";
  return out->Append(head);
}

bool buildRaw(const term::TextColor& colour, const comm::Response& resp, json::Buffer* out) {
  out->Clear();
  return out->Reserve(resp.status.size() + resp.result.size() + 32) &&
         appendHead(colour, resp.status, out) && out->Append(resp.result) && out->Append("\n\n");
}

bool buildSuccess(const comm::Response& resp, json::Buffer* out) {
  json::Document doc;
  if (!json::Read(resp.result, {}, &doc).ok()) return buildRaw(kOkStatus, resp, out);
  json::Kind kind = doc.root_kind();
  if (kind != json::Kind::kObject && kind != json::Kind::kNull) {
    return buildRaw(kOkStatus, resp, out);
  }
  if (!appendHead(kOkStatus, resp.status, out)) return false;
  if (kind == json::Kind::kNull) return out->Append("{}\n\n");
  TokenColours colours;
  if (!json::renderJSON(doc, 0, colours.options, out).ok()) {
    // Out of memory part way: show the result as received instead, if that still fits.
    *out = json::Buffer();
    return buildRaw(kOkStatus, resp, out);
  }
  return out->Append("\n\n");
}

void writeBlock(const json::Buffer& block) {
  // A failed write loses the block; the loop goes on regardless.
  term::WriteStdout(block.data(), block.size());
}

}  // namespace

std::string FormatSuccess(const comm::Response& resp) {
  json::Buffer b;
  if (!buildSuccess(resp, &b)) return std::string();
  return std::string(b.view());
}

std::string FormatError(const comm::Response& resp) {
  json::Buffer b;
  if (!buildRaw(kErrorStatus, resp, &b)) return std::string();
  return std::string(b.view());
}

void printSuccess(const comm::Response& resp) {
  json::Buffer b;
  if (buildSuccess(resp, &b)) writeBlock(b);
}

void printError(const comm::Response& resp) {
  json::Buffer b;
  if (buildRaw(kErrorStatus, resp, &b)) writeBlock(b);
}

}  // namespace handler
