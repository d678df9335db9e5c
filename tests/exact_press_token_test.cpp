// The tokens that name any press a window can deliver: key:SCAN,SHIFT,CHAR
// plays the press exactly as written, Hash is Shift+3. Valid and malformed
// forms, the tool's refusal of a bad one, and the presses they play.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "platform/headless/key_script.h"
#include "platform/platform.h"
#include "test_folder.h"

namespace vonar::testing {
namespace {

struct GoodForm {
  const char* name;
  const char* token;
  int scan_code;
  int shift_state;  // -1: not given whole (a named key)
  int character;
  bool shifted;
  long count;
};

std::ostream& operator<<(std::ostream& out, const GoodForm& c) { return out << c.name; }

class ExactPressForms : public ::testing::TestWithParam<GoodForm> {};

TEST_P(ExactPressForms, ParseToThePress) {
  const GoodForm& c = GetParam();
  const ScriptStep step = parse_token(c.token);
  EXPECT_EQ(step.key.scan_code, c.scan_code);
  EXPECT_EQ(step.count, c.count);
  if (c.shift_state >= 0) {
    EXPECT_EQ(step.kind, ScriptStep::Kind::press);
    EXPECT_TRUE(step.key.exact);
    EXPECT_EQ(step.key.shift_state, c.shift_state);
    EXPECT_EQ(step.key.plain_character, c.character);
  } else {
    EXPECT_FALSE(step.key.exact);
    EXPECT_EQ(step.key.shifted, c.shifted);
    EXPECT_EQ(step.key.shifted_character, c.character);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ExactPressForms,
    ::testing::Values(GoodForm{"CtrlN", "key:49,4,14", 49, 4, 14, false, 1},
                      GoodForm{"NoCharacter", "key:72,0,-1", 72, 0, -1, false, 1},
                      GoodForm{"Smallest", "key:0,0,-1", 0, 0, -1, false, 1},
                      GoodForm{"Largest", "key:255,255,255", 255, 255, 255, false, 1},
                      GoodForm{"LeadingZeros", "key:004,002,035", 4, 2, 35, false, 1},
                      GoodForm{"Hash", "Hash", 4, -1, '#', true, 1},
                      GoodForm{"HashBurst", "Hash*3", 4, -1, '#', true, 3},
                      GoodForm{"HashHeld", "held:Hash:2", 4, -1, '#', true, 2}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct BadForm {
  const char* name;
  std::string token;
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const BadForm& c) { return out << c.name; }

class MalformedExactPress : public ::testing::TestWithParam<BadForm> {};

// The token is refused with a short printable message that quotes it, and
// the tool exits with status 2 and that one line.
TEST_P(MalformedExactPress, RefusedWithAShortEscapedMessage) {
  const BadForm& c = GetParam();
  std::string message;
  try {
    parse_token(c.token);
    ADD_FAILURE() << "accepted";
  } catch (const ScriptError& error) {
    message = error.what();
  }
  EXPECT_EQ(message, c.message);

  const TestFolder folder;
  const std::string script = folder / "script.txt", err = folder / "err.txt";
  std::ofstream(script, std::ios::binary) << "Space Space " << c.token << "\n";
  const std::string command = std::string(VONAR_HEADLESS_TOOL) + " --script '" + script +
                              "' >/dev/null 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ostringstream text;
  text << std::ifstream(err).rdbuf();
  EXPECT_EQ(text.str(), "vonar-headless: " + std::string(c.message) + "\n");
}

#define KEY_FORM "\" (key:SCAN,SHIFT,CHAR)"
INSTANTIATE_TEST_SUITE_P(
    Tokens, MalformedExactPress,
    ::testing::Values(
        BadForm{"Empty", "key:", "bad key token \"key:" KEY_FORM},
        BadForm{"OneField", "key:4", "bad key token \"key:4" KEY_FORM},
        BadForm{"TwoFields", "key:4,2", "bad key token \"key:4,2" KEY_FORM},
        BadForm{"FourFields", "key:4,2,35,1", "bad key token \"key:4,2,35,1" KEY_FORM},
        BadForm{"EmptyField", "key:4,,35", "bad key token \"key:4,,35" KEY_FORM},
        BadForm{"ScanTooLarge", "key:256,0,-1", "bad key token \"key:256,0,-1" KEY_FORM},
        BadForm{"ScanNegative", "key:-1,0,-1", "bad key token \"key:-1,0,-1" KEY_FORM},
        BadForm{"ShiftTooLarge", "key:4,256,35", "bad key token \"key:4,256,35" KEY_FORM},
        BadForm{"CharacterTooLarge", "key:4,2,256", "bad key token \"key:4,2,256" KEY_FORM},
        BadForm{"CharacterBelowNone", "key:4,2,-2", "bad key token \"key:4,2,-2" KEY_FORM},
        BadForm{"PlusSign", "key:+4,2,35", "bad key token \"key:+4,2,35" KEY_FORM},
        BadForm{"Hexadecimal", "key:0x4,2,35", "bad key token \"key:0x4,2,35" KEY_FORM},
        BadForm{"Huge", "key:99999999999,0,0", "bad key token \"key:99999999999,0,0" KEY_FORM},
        BadForm{"WithCount", "key:4,2,35*3", "bad key token \"key:4,2,35*3" KEY_FORM},
        BadForm{"RawBytes", std::string("key:4,2,3\x1b\xe9", 11),
                "bad key token \"key:4,2,3\\x1b\\xe9" KEY_FORM},
        BadForm{"Long", "key:" + std::string(60, '1') + ",0,0",
                "bad key token \"key:111111111111111111111111111111111111\"... (68 bytes) "
                "(key:SCAN,SHIFT,CHAR)"},
        BadForm{"HeldExact", "held:key:4,2,35:3", "unknown key in token \"held:key:4,2,35:3\""},
        BadForm{"HashLowerCase", "hash", "unknown key in token \"hash\""},
        BadForm{"HashNoCount", "Hash*0", "bad count in token \"Hash*0\""}),
    [](const auto& test_case) { return std::string(test_case.param.name); });
#undef KEY_FORM

// Presses given whole play exactly as the named tokens do when they are
// the same press, lock bits included, and override the script's locks.
TEST(ExactPress, PlaysTheSamePressAsItsNamedToken) {
  const std::vector<std::string> start = {"Space", "Space", "n", "g", "]*5"};
  auto run = [&start](std::vector<std::string> more) {
    std::vector<std::string> tokens = start;
    tokens.insert(tokens.end(), more.begin(), more.end());
    tokens.push_back("idle:20");
    return state_json(run_headless(tokens));
  };
  // ] is scan 27; Shift+S is scan 31 with left Shift.
  EXPECT_EQ(run({"key:27,0,93", "key:27,0,93"}), run({"]", "]"}));
  EXPECT_EQ(run({"key:31,2,83"}), run({"S"}));
  // With Caps Lock's bit set, ] does nothing on the panel, as Caps would.
  EXPECT_EQ(run({"idle:1", "key:27,64,93", "idle:1"}), run({"Caps", "]", "Caps"}));
  EXPECT_NE(run({"key:27,64,93"}), run({"]"}));
  // The script's Caps Lock does not change a press given whole.
  EXPECT_EQ(run({"Caps", "key:27,0,93", "Caps"}), run({"idle:1", "]", "idle:1"}));
  // Shift+3 on the end screen ends the program, written either way.
  const HeadlessRun hash = run_headless({"Space", "Space", "F1", "idle:50", "Hash", "idle:300"});
  const HeadlessRun whole =
      run_headless({"Space", "Space", "F1", "idle:50", "key:4,2,35", "idle:300"});
  EXPECT_TRUE(hash.ended);
  EXPECT_EQ(state_json(hash), state_json(whole));
}

}  // namespace
}  // namespace vonar::testing
