// The class server's rules for what it takes in: chunks of a recording,
// students' names, origins of state-changing requests, CSV fields, and the
// cut of a recording at an idle point.
#include <gtest/gtest.h>

#include <string>

#include "../case_names.h"
#include "server/class_table.h"
#include "server/recording_check.h"
#include "server/security.h"
#include "tools/class_csv.h"

namespace vonar {
namespace {

// A row of the table for check_chunk: the bytes handed in and the verdict expected. In a refused
// row, idle_points and ends are fillers that the test does not compare. The data is a std::string
// so that it can hold a NUL byte.
struct ChunkCase {
  const char* name;
  std::string data;
  bool ok;
  std::uint64_t idle_points;
  bool ends;
};

class ChunkRules : public ::testing::TestWithParam<ChunkCase> {};

// The count and the end flag are compared just for accepted chunks. A refused chunk must give a
// reason, but its wording is left open; it is printed when the verdict is not the expected one.
TEST_P(ChunkRules, AcceptOnlyWholeHarmlessTokens) {
  const ChunkCase& c = GetParam();
  const ChunkCheck check = check_chunk(c.data);
  EXPECT_EQ(check.ok, c.ok) << check.error;
  if (c.ok) {
    EXPECT_EQ(check.idle_points, c.idle_points);
    EXPECT_EQ(check.ends_session, c.ends);
  } else {
    EXPECT_FALSE(check.error.empty());
  }
}

// In header_and_keys four keys, idle:200 and ]*50 make 4 + 200 + 50 = 254; the comment line adds
// nothing. In locks_held_exact five tokens make 5, so the number inside held:]:5 is not added. In
// cut_inside_a_token, idle:2 could be the start of idle:200, and no white space follows to settle
// it. The NUL case passes its length, 8, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Server, ChunkRules,
    ::testing::Values(
        ChunkCase{"header_and_keys", "# vonar 2.5.0 recording, x\nSpace Space n g idle:200 ]*50\n", true, 254, false},
        ChunkCase{"locks_held_exact", "Caps Num held:]:5 key:49,4,14 Hash\n", true, 5, false},
        ChunkCase{"closing_comment", "idle:3\n# end\n", true, 3, true},
        ChunkCase{"cut_inside_a_token", "Space idle:2", false, 0, false},
        ChunkCase{"shot_writes_a_file", "Space shot:/tmp/x.png\n", false, 0, false},
        ChunkCase{"unknown_key", "Space Bogus\n", false, 0, false},
        ChunkCase{"bad_count", "idle:-4\n", false, 0, false},
        ChunkCase{"nul_byte", std::string("Space\0n\n", 8), false, 0, false},
        ChunkCase{"html_is_not_a_key", "<script>alert(1)</script>\n", false, 0, false},
        ChunkCase{"empty", "", false, 0, false},
        ChunkCase{"comment_only", "# only a remark\n", true, 0, false}),
    testing::CaseName{});

// The result drops the comment and puts each token on its own line. This recording holds 3 + 100 +
// 50 + 1 + 7 = 161 idle points, so a limit of 10000 returns every token.
TEST(RecordingUntil, CutsTheTokenThatCrossesTheIdlePoint) {
  const std::string recording = "# header\nSpace Space n idle:100 ]*50 Caps idle:7\n";
  EXPECT_EQ(recording_until(recording, 0), "");
  EXPECT_EQ(recording_until(recording, 2), "Space\nSpace\n");
  // The three keys take 3 of the 53, which leaves 50 of the 100 idle points.
  EXPECT_EQ(recording_until(recording, 53), "Space\nSpace\nn\nidle:50\n");
  // 3 + 100 are used up by the keys and the wait, so 20 of the 50 presses remain.
  EXPECT_EQ(recording_until(recording, 123), "Space\nSpace\nn\nidle:100\n]*20\n");
  EXPECT_EQ(recording_until(recording, 10000), "Space\nSpace\nn\nidle:100\n]*50\nCaps\nidle:7\n");
}

// A row for check_student_name. Since an empty stored name stands for a refusal, the table has no
// way to express an accepted empty name; a name of blanks alone counts as refused.
struct NameCase {
  const char* name;
  std::string raw;
  std::string stored;  // empty: refused
};

class StudentNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(StudentNames, AreKeptAsTypedOrRefusedWithAReason) {
  const NameCheck check = check_student_name(GetParam().raw);
  EXPECT_EQ(check.name, GetParam().stored);
  // Name and error exclude each other: an accepted name comes without an error, a refused one with
  // an error and an empty name.
  EXPECT_EQ(check.error.empty(), !GetParam().stored.empty());
}

// The length bound lies between 60, accepted, and 61, refused. Markup is stored unchanged, so
// whoever shows a name in a page has to escape it there. The refused invisible characters are
// U+202E, U+200E and U+200B; \xc0\xaf is a two-byte form of "/", which UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    Server, StudentNames,
    ::testing::Values(NameCase{"plain", "Anna de Vries", "Anna de Vries"},
                      NameCase{"trimmed", "  Bert  ", "Bert"},
                      NameCase{"markup_kept_as_text", "<b>Cor</b><script>x()</script>", "<b>Cor</b><script>x()</script>"},
                      NameCase{"arabic_letters", "\xd8\xb3\xd8\xa7\xd8\xb1\xd8\xa9", "\xd8\xb3\xd8\xa7\xd8\xb1\xd8\xa9"},
                      NameCase{"right_to_left_override", "Dirk\xe2\x80\xae" "gnp.exe", ""},
                      NameCase{"left_to_right_mark", "Eva\xe2\x80\x8e", ""},
                      NameCase{"zero_width_space", "Fe\xe2\x80\x8bm", ""},
                      NameCase{"control_character", "Gijs\x07", ""},
                      NameCase{"not_utf8", "Han\xff", ""},
                      NameCase{"overlong_utf8", "\xc0\xaf", ""},
                      NameCase{"ten_kilobytes", std::string(10240, 'x'), ""},
                      NameCase{"sixty_one_characters", std::string(61, 'y'), ""},
                      NameCase{"sixty_characters", std::string(60, 'y'), std::string(60, 'y')},
                      NameCase{"empty", "   ", ""}),
    testing::CaseName{});

// The first argument decides when it is given; the second, a full URL with a path, is looked at
// when the first is empty. The last one settles what happens when both are empty: true refuses,
// false accepts.
TEST(SameOrigin, OnlyThisServerMayChangeState) {
  EXPECT_TRUE(same_origin("http://127.0.0.1:8080", "", "127.0.0.1:8080", "", true));
  EXPECT_FALSE(same_origin("http://evil.example", "", "127.0.0.1:8080", "", true));
  // The same host on another port is another origin.
  EXPECT_FALSE(same_origin("http://127.0.0.1:8081", "", "127.0.0.1:8080", "", false));
  // The text "null" is a given origin that does not match, not an absent one, so the false at the
  // end does not excuse it.
  EXPECT_FALSE(same_origin("null", "", "127.0.0.1:8080", "", false));
  EXPECT_TRUE(same_origin("", "http://127.0.0.1:8080/docent", "127.0.0.1:8080", "", true));
  EXPECT_FALSE(same_origin("", "", "127.0.0.1:8080", "", true));  // the teacher's requests name it
  EXPECT_TRUE(same_origin("", "", "127.0.0.1:8080", "", false));  // a script without a browser
  // The origin differs from the host in the third argument but equals the fourth, which is enough.
  EXPECT_TRUE(same_origin("https://klas.example.org", "", "127.0.0.1:8080", "https://klas.example.org", true));
}

TEST(CsvText, QuotesEveryTextAndDefusesFormulas) {
  EXPECT_EQ(csv_text("Anna"), "\"Anna\"");
  EXPECT_EQ(csv_text("say \"hi\""), "\"say \"\"hi\"\"\"");
  // The first two characters must be the opening quote and an apostrophe, which makes a
  // spreadsheet take the field as text instead of a formula.
  for (const char* formula : {"=1+1", "+1", "-1", "@SUM(A1)", "\tx", "\rx"})
    EXPECT_EQ(csv_text(formula).substr(0, 2), "\"'") << formula;
  // A line break would split the row for some readers: a space instead.
  EXPECT_EQ(csv_text("a,b\nc"), "\"a,b c\"");
}

// The wrong password differs in its last letter alone, so a comparison of just the beginning would
// fail here.
TEST(Passwords, AreKeptAsArgon2idHashes) {
  start_crypto();
  const std::string hash = hash_password("correct horse");
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find("correct"), std::string::npos);
  EXPECT_TRUE(password_matches(hash, "correct horse"));
  EXPECT_FALSE(password_matches(hash, "correct horsf"));
}

// The five allowed calls and the refused sixth follow each other without a pause. The variable
// wait begins at 0, so a limiter that never set it would fail the check for at least 1.
TEST(RateLimiter, AllowsABurstThenAsksToWait) {
  RateLimiter limiter(5);
  int wait = 0;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.allow("10.0.0.1", wait));
  EXPECT_FALSE(limiter.allow("10.0.0.1", wait));
  EXPECT_GE(wait, 1);
  EXPECT_TRUE(limiter.allow("10.0.0.2", wait));  // another address has its own
}

}  // namespace
}  // namespace vonar
