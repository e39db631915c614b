/*
 * Table test of IsCygwinPtyPipeName over UTF-16 pipe names. Each row is labelled through
 * SCOPED_TRACE with a narrowed copy of the name.
 */
#include "term/console.h"

#include <gtest/gtest.h>

#include <string>

namespace term {
namespace {

// Keeps only the low byte of each UTF-16 unit; the names here are ASCII, so the label reads the
// same.
std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST(CygwinPtyPipeNameTest, Table) {
  struct Case {
    std::u16string_view name;
    bool want;
  };
  // Rows check names with and without the \Device\NamedPipe prefix. A case change, a missing or
  // empty part, "tty" or "pt" in place of "pty", or a last part other than exactly "master" each
  // rejects.
  const Case cases[] = {
      {u"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {u"\\cygwin-e022582115c10879-pty4-to-master", true},
      {u"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty12-to-master", true},
      {u"\\Device\\NamedPipe\\cygwin-x-pty-from-master", true},
      {u"\\msys-1888ae32e00d56aa-pty0-to-master-extra-parts", true},  // later parts ignored
      {u"\\msys-1888ae32e00d56aa-pty0-to-master-", true},
      {u"", false},
      {u"\\msys-1888ae32e00d56aa-pty0-to", false},          // four parts
      {u"\\msys-1888ae32e00d56aa-pty0-from-", false},       // fifth part empty
      {u"\\msys--pty0-from-master", false},                 // empty second part
      {u"msys-1888ae32e00d56aa-pty0-from-master", false},   // no backslash
      {u"\\MSYS-1888ae32e00d56aa-pty0-from-master", false}, // case-sensitive
      {u"\\Device\\NamedPipe\\other-1-pty0-from-master", false},
      {u"\\msys-1888ae32e00d56aa-tty0-from-master", false},  // third does not begin with pty
      {u"\\msys-1888ae32e00d56aa-pt-from-master", false},
      {u"\\msys-1888ae32e00d56aa-pty0-into-master", false},
      {u"\\msys-1888ae32e00d56aa-pty0-From-master", false},
      {u"\\msys-1888ae32e00d56aa-pty0-from-slave", false},
      {u"\\msys-1888ae32e00d56aa-pty0-from-masters", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    EXPECT_EQ(IsCygwinPtyPipeName(c.name), c.want);
  }
}

}  // namespace
}  // namespace term
