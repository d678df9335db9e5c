// Key scripts read as a stream: the same tokens whatever the pieces the
// text arrives in, the limits that stop a script without end, and the
// quoting of a bad token in a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "platform/headless/key_script.h"

namespace vonar::testing {
namespace {

constexpr std::string_view kScript =
    "Space Space # the title and the explanation\n\tn g\r\n]*3 held:]:5 #\n#x y\nidle:0 Caps\nS";

TEST(KeyScriptStream, TokensDoNotDependOnThePiecesTheTextArrivesIn) {
  const std::vector<std::string> whole = split_script(kScript);
  ASSERT_EQ(whole, (std::vector<std::string>{"Space", "Space", "n", "g", "]*3", "held:]:5",
                                             "idle:0", "Caps", "S"}));
  for (std::size_t piece : {1u, 2u, 3u, 7u}) {
    TokenSplitter splitter;
    std::vector<std::string> tokens;
    std::string token;
    for (std::size_t at = 0; at < kScript.size(); at += piece) {
      std::string_view text = kScript.substr(at, piece);
      while (splitter.next(text, token)) tokens.push_back(token);
    }
    if (splitter.finish(token)) tokens.push_back(token);
    EXPECT_EQ(tokens, whole) << "pieces of " << piece;
  }
}

std::FILE* memory_file(const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

TEST(KeyScriptStream, ReaderParsesAsItReadsAndStopsAtItsLimits) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "idle:0 n ";  // more than one read block
  std::FILE* file = memory_file(text);
  ScriptReader reader(file, "s.txt");
  long steps = 0;
  while (auto step = reader.next_step()) ++steps;
  EXPECT_EQ(steps, 40000);
  std::rewind(file);
  ScriptReader limited(file, "s.txt", 100'000);
  EXPECT_THROW(
      {
        try {
          while (limited.next_step()) {
          }
        } catch (const ScriptError& error) {
          EXPECT_STREQ(error.what(), "script \"s.txt\" is longer than 100000 bytes");
          throw;
        }
      },
      ScriptError);
  std::fclose(file);

  std::FILE* bad = memory_file("n g\nbogus");
  ScriptReader bad_reader(bad, "b.txt");
  EXPECT_TRUE(bad_reader.next_step());
  EXPECT_TRUE(bad_reader.next_step());
  EXPECT_THROW(bad_reader.next_step(), ScriptError);
  std::fclose(bad);
}

TEST(KeyScriptStream, BadTokensAreQuotedShortAndPrintable) {
  EXPECT_EQ(quote_token("bogus"), "\"bogus\"");
  EXPECT_EQ(quote_token(std::string("a\0\x1b\"\\\xff", 6)), "\"a\\x00\\x1b\\\"\\\\\\xff\"");
  EXPECT_EQ(quote_token(std::string(100, 'x')), "\"" + std::string(40, 'x') + "\"... (100 bytes)");
  try {
    parse_token(std::string(5000, 'q') + "*3");
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& error) {
    EXPECT_LT(std::string(error.what()).size(), 100u) << error.what();
  }
}

// A run of idle:0 takes no idle point and no stack: however long, the run
// ends as the same run without it, at the same depth.
TEST(KeyScriptStream, IdleZeroRunsTakeNoStackAndNoIdlePoint) {
  std::vector<std::string> with_zeros = {"Space", "Space", "n"};
  with_zeros.insert(with_zeros.end(), 200'000, "idle:0");
  with_zeros.insert(with_zeros.end(), {"g", "idle:0", "idle:3", "idle:0"});
  const HeadlessRun zeros = run_headless(with_zeros);
  const HeadlessRun plain = run_headless({"Space", "Space", "n", "g", "idle:3", "idle:0"});
  EXPECT_EQ(zeros.passes, plain.passes);
  EXPECT_EQ(zeros.plant.generator_on, 1.0f);
  EXPECT_EQ(zeros.screen.pixels, plain.screen.pixels);
  EXPECT_EQ(zeros.stack_depth, plain.stack_depth);
}

}  // namespace
}  // namespace vonar::testing
