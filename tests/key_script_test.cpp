// Key scripts read as a stream: the same tokens whatever the pieces the
// text arrives in, the limits that stop a script without end, and the
// quoting of a bad token in a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "platform/headless/key_script.h"
#include "tests/case_names.h"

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

// The reader's limits at their exact boundaries: a script of exactly the
// byte limit, a token of exactly the longest length and a count of exactly
// the largest are taken; one byte or one press more is refused.
struct LimitCase {
  const char* name;
  std::string script;
  std::uint64_t max_bytes;
  std::string error;  // empty: the script is read to its end
  long steps = 0;     // then: how many steps it has,
  long last_count = 0;  // and the count of its last one
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

std::string presses(long count) {  // "n " count times, two bytes each
  std::string text;
  for (long i = 0; i < count; ++i) text += "n ";
  return text;
}

const std::string kLongestShot = "shot:" + std::string(kMaxTokenBytes - 5, 'x');
const std::string kLargest = std::to_string(kMaxTokenCount);
const std::string kOneMore = std::to_string(kMaxTokenCount + 1);

const LimitCase kLimitCases[] = {
    // 50,000 tokens of two bytes, read in more than one block.
    {"script_of_exactly_the_byte_limit", presses(50'000), 100'000, "", 50'000, 1},
    {"script_one_byte_over_the_limit", presses(50'000) + "\n", 100'000,
     "script \"s.txt\" is longer than 100000 bytes"},
    {"token_of_exactly_the_longest_length", "n " + kLongestShot + " n", kMaxScriptBytes, "", 3, 1},
    {"token_of_exactly_the_longest_length_at_the_end", "n " + kLongestShot, kMaxScriptBytes, "", 2,
     1},
    {"token_one_byte_too_long", "n " + kLongestShot + "y n", kMaxScriptBytes,
     "a token longer than " + std::to_string(kMaxTokenBytes) + " bytes: \"shot:" +
         std::string(35, 'x') + "\"... (" + std::to_string(kMaxTokenBytes) + " bytes)"},
    {"token_one_byte_too_long_at_the_end", "n " + kLongestShot + "y", kMaxScriptBytes,
     "a token longer than " + std::to_string(kMaxTokenBytes) + " bytes: \"shot:" +
         std::string(35, 'x') + "\"... (" + std::to_string(kMaxTokenBytes) + " bytes)"},
    {"idle_of_the_largest_count", "n idle:" + kLargest, kMaxScriptBytes, "", 2, kMaxTokenCount},
    {"idle_one_over_the_largest_count", "n idle:" + kOneMore, kMaxScriptBytes,
     "bad count in token \"idle:" + kOneMore + "\""},
    {"presses_of_the_largest_count", "n ]*" + kLargest, kMaxScriptBytes, "", 2, kMaxTokenCount},
    {"presses_one_over_the_largest_count", "n ]*" + kOneMore, kMaxScriptBytes,
     "bad count in token \"]*" + kOneMore + "\""},
    {"hold_of_the_largest_count", "n held:]:" + kLargest, kMaxScriptBytes, "", 2, kMaxTokenCount},
    {"hold_one_over_the_largest_count", "n held:]:" + kOneMore, kMaxScriptBytes,
     "bad count in token \"held:]:" + kOneMore + "\""},
};

class ReaderLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ReaderLimits, AtTheLimitIsTakenOneMoreIsRefused) {
  const LimitCase& c = GetParam();
  std::FILE* file = memory_file(c.script);
  ScriptReader reader(file, "s.txt", c.max_bytes);
  long steps = 0, last_count = 0;
  std::string error;
  try {
    while (const auto step = reader.next_step()) {
      ++steps;
      last_count = step->count;
    }
  } catch (const ScriptError& refused) {
    error = refused.what();
  }
  std::fclose(file);
  EXPECT_EQ(error, c.error);
  if (c.error.empty()) {
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(last_count, c.last_count);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderLimits, ::testing::ValuesIn(kLimitCases), CaseName{});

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
