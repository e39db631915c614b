/*
 * Exercises the real root command tree through the Execute overload that takes words and streams.
 * It checks that `version` writes only to the error stream, and that the root registers its four
 * options with their shorthands and defaults. It also checks that ScrubOptionValues overwrites
 * password values in an argv array only where argv still matches the parsed words.
 */
#include "cmd/root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/version_cmd.h"

namespace cmd {
namespace {

// Runs the real tree on `words` with captured streams; nothing here reaches the network.
struct Captured {
  int status;
  std::string out, err;
};

Captured run(const std::vector<std::string>& words) {
  cli::StringOutput out, err;
  cli::Io io{&out, &err, nullptr};
  // Passing argc 0 and a null argv leaves no argument strings to scrub, so only the words are
  // parsed.
  const int status = Execute(words, 0, nullptr, io);
  return {status, out.text(), err.text()};
}

TEST(Root, VersionAndTreeShape) {
  Captured r = run({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velmor-cli\nVersion: v1.0.1\nBuild Date: 2025-07-05\n");
  EXPECT_EQ(std::string(ProjectName) + Version + BuildDate, "velmor-cliv1.0.12025-07-05");
  // Every one of the four root options must be found by its long name; the streamed name shows
  // which one is missing.
  for (const char* name : {"host", "port", "user", "password"}) EXPECT_NE(RootCmd.FindOption(name), nullptr) << name;
  EXPECT_EQ(RootCmd.FindOption("user")->shorthand(), 'u');
  EXPECT_EQ(RootCmd.FindOption("password")->shorthand(), 'p');
  EXPECT_EQ(RootCmd.GetInt("port").value(), 9219);
  EXPECT_EQ(RootCmd.GetString("host").value(), "127.0.0.1");
}

TEST(Root, ScrubOverwritesOnlyTheValuesWhereArgvStillHoldsTheWords) {
  cli::Command cmd("tool", "Tool");
  cmd.AddString("password", 'p', "", "Password");
  cmd.AddString("user", 'u', "", "User");
  // The password value appears three ways: attached to the shorthand, after an equals sign, and as
  // a separate word. pw also appears once as the user's value, which must stay untouched.
  const std::vector<std::string> words = {"-u", "pw", "-ppw", "--password=pw", "--password", "pw"};
  std::vector<std::string> positional;
  ASSERT_TRUE(cmd.ParseOptions(words, &positional).ok());

  // argv points into the strings in storage, so scrubbing writes straight into them. storage[0]
  // takes the program's place, since argv[i + 1] is matched against words[i].
  std::vector<std::string> storage = {"tool"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  ScrubOptionValues(cmd, "password", words, static_cast<int>(argv.size()), argv.data());
  // Each value keeps its length: the two bytes pw become xx, while the option spellings in front
  // of them and the user's pw are left as they were.
  EXPECT_EQ(std::vector<std::string>(storage.begin() + 1, storage.end()),
            (std::vector<std::string>{"-u", "pw", "-pxx", "--password=xx", "--password", "xx"}));
  // Scrubbing changes only the argument strings, not the value the command has already parsed.
  EXPECT_EQ(cmd.GetString("password").value(), "pw");

  // Where the parsed words were converted and differ from argv, nothing is touched.
  std::vector<std::string> other = {"tool", "-u", "pw", "-pPW", "--password=PW", "--password", "PW"};
  std::vector<char*> other_argv;
  for (auto& s : other) other_argv.push_back(s.data());
  // words still describe the first parse, so every argv entry that no longer equals its word is
  // skipped rather than overwritten.
  ScrubOptionValues(cmd, "password", words, static_cast<int>(other_argv.size()), other_argv.data());
  EXPECT_EQ(other[3], "-pPW");
  EXPECT_EQ(other[4], "--password=PW");
  EXPECT_EQ(other[6], "PW");
}

}  // namespace
}  // namespace cmd
