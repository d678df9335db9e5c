// The vonar-headless command line: exit statuses, the state report and the
// indexed screenshot it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "vonar_version.h"

#include "screen_reader.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using vonar::testing::read_indexed_png;

// Drives the built vonar-headless program through the shell and judges it from outside, by exit
// status, captured output and the files it leaves. run_tool discards standard error and serves
// checks of status and files, while run_shell keeps both streams so that messages can be compared.
// Each test works in the folder its footnote fixture provides. In the table of bad invocations
// with_dir puts that folder in place of DIR first, then run_shell fills in TOOL, and only then
// does the shell see the line. Folder paths mostly go in unquoted, so they must hold no spaces or
// shell characters.
int run_tool(const std::string& arguments) {
  const std::string command = std::string(VONAR_HEADLESS_TOOL) + " " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  // std::system gives a packed wait status, so an exit status of 2 must be unpacked before it can
  // be compared. The -1 equals no status that a test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command line in which TOOL stands for vonar-headless, with
// standard output and error kept in files; the exit status (-1: a signal).
int run_shell(std::string line, const fs::path& out, const fs::path& err) {
  // The search starts again from the front after each replacement, so the tool's own path must not
  // contain TOOL or the loop would never end.
  for (std::size_t at; (at = line.find("TOOL")) != std::string::npos;)
    line.replace(at, 4, VONAR_HEADLESS_TOOL);
  // The subshell puts the redirections around the whole line, pipes and traps included. A
  // redirection written inside the line still wins for its own command, and the empty standard
  // input keeps the tool from waiting on a terminal.
  const std::string command =
      "( " + line + " ) >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// a test that cares about the difference has to ask fs::exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HeadlessTool : public ::testing::Test {
 protected:
  vonar::testing::TestFolder folder_;
  // Must stay below folder_: members are initialised in the order they are declared, and this one
  // reads the folder's path.
  const fs::path dir_ = folder_.path();
};

TEST_F(HeadlessTool, BadInputExitsWithStatusTwoBeforeRunning) {
  const fs::path state = dir_ / "s.json";
  // The bad token comes after two good ones, so the missing state file shows that the good ones
  // ahead of it did not lead to a report.
  EXPECT_EQ(run_tool("--state " + state.string() + " Space Space bogus"), 2);
  EXPECT_FALSE(fs::exists(state));
  EXPECT_EQ(run_tool("--script " + (dir_ / "missing.txt").string()), 2);
  EXPECT_EQ(run_tool("--frobnicate"), 2);
  EXPECT_EQ(run_tool("--png"), 2);
}

TEST_F(HeadlessTool, WritesStateAndIndexedScreenshot) {
  const fs::path script = dir_ / "script.txt", state = dir_ / "s.json", png = dir_ / "p.png";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the tool starts.
  std::ofstream(script) << "# title and explanation\nSpace Space\n";
  ASSERT_EQ(run_tool("--script " + script.string() + " --state " + state.string() + " --png " +
                     png.string()),
            0);
  const std::string json = read_file(state);
  // This is 0.0001 held as a float and printed with nine significant digits, enough to read the
  // same float back.
  EXPECT_NE(json.find("\"excitation\": 9.99999975e-05"), std::string::npos) << json;
  EXPECT_NE(json.find("\"emf_constant\": 150"), std::string::npos);
  EXPECT_NE(json.find("\"passes\": 1"), std::string::npos);

  const auto image = read_indexed_png(png);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 640);
  ASSERT_EQ(image->height, 480);
  // An assertion rather than an expectation, because the indexes up to 15 below would otherwise
  // read past the end of a shorter palette. The levels scale by 255/63, so 42 gives 42 * 255 / 63
  // = 170.
  ASSERT_EQ(image->palette.size(), 16u);
  // 6-bit 42 shows as 170, 21 as 85, 63 as 255.
  EXPECT_EQ(image->palette[7].red, 170);
  EXPECT_EQ(image->palette[8].green, 85);
  EXPECT_EQ(image->palette[15].blue, 255);
}

TEST_F(HeadlessTool, ShotWritesTheScreenAtThatMoment) {
  const fs::path shot = dir_ / "title.png";
  // The shot is a token in the same sequence as the keys, and here it comes before both of them.
  // Given on the command line it needs no further option.
  ASSERT_EQ(run_tool("shot:" + shot.string() + " Space Space"), 0);
  const auto image = read_indexed_png(shot);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 640);
}


// ---- Bad invocations ----------------------------------------------------------
//
// Each case is a shell line (TOOL is vonar-headless, DIR a fresh folder that
// holds good.json, a good earlier state report), its exit status, a part of
// its one-line message, and which files must or must not be there after it.

struct BadInvocation {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* line;
  int status;
  // May contain DIR, which is filled in before the comparison. Not looked at when status is 0.
  const char* message;       // part of the first line of standard error
  bool usage_follows;        // the usage after the message, else one line only
  const char* present = "";  // files in DIR that must exist (space-separated)
  const char* absent = "";   // files in DIR that must not
};

// Lets googletest show a case by its name; without it a failure would print the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const BadInvocation& c) { return out << c.name; }

// In PngOverFileSizeLimit the ignored XFSZ signal is inherited by the tool, so going over the
// limit makes the write fail with an error instead of killing the process. PngOnFullDevice still
// expects s.json: one failed output does not hold back the other. LongToken stays under the
// 4200-byte limit with 4000 bytes and so gets as far as the key lookup, while HugeToken is stopped
// by the limit itself. Doubled backslashes stand for the visible escapes that the tool prints, not
// for raw bytes.
const BadInvocation kBadInvocations[] = {
    // A long run of idle:0 is a loop, not a call each.
    {"IdleZeroMillion", "TOOL --script DIR/zeros.txt --state DIR/s.json Space Space", 0, "", false,
     "s.json"},
    // A write that fails is reported, and the good earlier file stays.
    {"StateOnFullDevice", "TOOL --state /dev/full Space Space", 1,
     "cannot write \"/dev/full\": No space left on device", false},
    {"PngOnFullDevice", "TOOL --png /dev/full --state DIR/s.json Space Space", 1,
     "cannot write \"/dev/full\"", false, "s.json"},
    {"ShotOnFullDevice", "TOOL shot:/dev/full Space Space", 1, "cannot write \"/dev/full\"", false},
    {"PngOverFileSizeLimit",
     "trap '' XFSZ; ulimit -f 4; TOOL --png DIR/good.json Space Space", 1,
     "cannot write \"DIR/good.json\": File too large", false},
    {"StateIntoMissingFolder", "TOOL --state DIR/no/s.json Space Space", 1,
     "cannot write \"DIR/no/s.json\": No such file or directory", false},
    // A script without end is stopped by the token limit.
    {"ScriptFromZeroDevice", "TOOL --script /dev/zero --state DIR/s.json", 2,
     "a token longer than 4200 bytes: \"\\x00\\x00", false, "", "s.json"},
    {"BadTokenInPipe",
     "printf 'Space Space bogus\\n' | TOOL --script /dev/stdin --state DIR/s.json", 2,
     "unknown key in token \"bogus\"", false, "", "s.json"},
    {"ScriptIsDirectory", "TOOL --script DIR --state DIR/s.json", 2,
     "cannot read script \"DIR\": Is a directory", false, "", "s.json"},
    {"ScriptUnreadableSpecial", "TOOL --script /proc/self/mem --state DIR/s.json", 2,
     "cannot read script \"/proc/self/mem\"", false, "", "s.json"},
    {"ScriptMissing", "TOOL --script DIR/missing.txt", 2,
     "cannot read script \"DIR/missing.txt\": No such file or directory", false},
    // Options refused before anything runs.
    {"EmptyPng", "TOOL --png '' --state DIR/s.json Space", 2, "option --png needs FILE", true, "",
     "s.json"},
    {"EmptyScript", "TOOL --script '' --state DIR/s.json", 2, "option --script needs FILE", true,
     "", "s.json"},
    {"EmptyPngAfterEquals", "TOOL --png= Space", 2, "option --png needs FILE", true},
    {"PngAndStateSameFile", "TOOL --png DIR/x --state DIR/./x Space", 2,
     "--png and --state name the same file", true, "", "x"},
    {"PngAndStateSameExisting", "TOOL --png DIR/good.json --state DIR/../$(basename DIR)/good.json",
     2, "--png and --state name the same file", true, "good.json"},
    {"RepeatedState", "TOOL --state DIR/a.json --state DIR/b.json Space", 2,
     "option --state given more than once", true, "", "a.json b.json"},
    {"RepeatedScript", "TOOL --script DIR/zeros.txt --script=DIR/zeros.txt", 2,
     "option --script given more than once", true},
    {"OptionWithoutValue", "TOOL --state", 2, "option --state needs FILE", true},
    {"UnknownOption", "TOOL --frobnicate Space", 2, "unknown option \"--frobnicate\"", true},
    {"HelpWithValue", "TOOL --help=yes", 2, "option --help takes no value", true},
    // A bad token: nothing written, the earlier file kept, the token quoted
    // short and escaped.
    {"BadTokenKeepsEarlierState", "TOOL --state DIR/good.json Space Space bogus", 2,
     "unknown key in token \"bogus\"", false, "good.json"},
    {"EscapesInToken", "TOOL --script DIR/escapes.txt", 2,
     "unknown key in token \"\\x1b[2J\\x07\\x00\\xe9\\\"x\"", false},
    {"LongToken", "TOOL --script DIR/long.txt --state DIR/s.json", 2,
     "unknown key in token \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"... (4000 bytes)", false,
     "", "s.json"},
    {"HugeToken", "TOOL --script DIR/huge.txt", 2, "a token longer than 4200 bytes: \"yyyy", false},
    {"BadCount", "TOOL n*100000001", 2, "bad count in token \"n*100000001\"", false},
};

class BadInvocations : public HeadlessTool,
                       public ::testing::WithParamInterface<BadInvocation> {};

// Used for both the command line and the expected message, so that the two name the same path. The
// folder's path must not contain DIR, or the loop would not end.
std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

TEST_P(BadInvocations, ExitStatusMessageAndFiles) {
  const BadInvocation& c = GetParam();
  const std::string dir = dir_.string();
  const std::string good = "{\"earlier\": true}\n";
  std::ofstream(dir_ / "good.json") << good;
  {
    // The enclosing block closes this stream, and so flushes all million lines, before the tool
    // reads the file.
    std::ofstream zeros(dir_ / "zeros.txt");
    for (int i = 0; i < 1'000'000; ++i) zeros << "idle:0\n";
  }
  // The length 17 is 12 bytes of "Space Space ", 4 of the escape sequence and the bell. The zero
  // byte is added as a string of its own because streaming a C string would stop at it.
  std::ofstream(dir_ / "escapes.txt", std::ios::binary)
      << std::string("Space Space \x1b[2J\x07", 17) << std::string(1, '\0') << "\xe9\"x\n";
  std::ofstream(dir_ / "long.txt") << "Space " << std::string(4000, 'x') << "\n";
  std::ofstream(dir_ / "huge.txt") << std::string(10'000'000, 'y') << "\n";

  // These two land in the folder under test, so no case may use their names for its own files.
  const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
  const int status = run_shell(with_dir(c.line, dir), out, err);
  EXPECT_EQ(status, c.status);
  const std::string text = read_file(err);
  const std::string first_line = text.substr(0, text.find('\n'));
  if (c.status == 0) {
    EXPECT_EQ(text, "");
  } else {
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(first_line.rfind("vonar-headless: ", 0), 0u) << text;
    EXPECT_NE(first_line.find(with_dir(c.message, dir)), std::string::npos) << text;
    // The folder's path counts towards this limit wherever the message quotes it.
    EXPECT_LT(first_line.size(), 300u) << "the message echoes too much";
    for (const char ch : first_line)
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "raw byte " << int(static_cast<unsigned char>(ch));
    // The text compared is exactly 22 characters long and starts just after the first line's
    // newline.
    if (c.usage_follows)
      EXPECT_EQ(text.substr(first_line.size() + 1, 22), "usage: vonar-headless ");
    else
      EXPECT_EQ(text.size(), first_line.size() + 1) << "more than one line:\n" << text;
  }
  // Holds for the cases with usage too: after an error the usage belongs on standard error.
  EXPECT_EQ(read_file(out), "");

  // Names are split at white space, and an empty list gives no turns of the loops below.
  std::istringstream present(c.present), absent(c.absent);
  for (std::string file; present >> file;) EXPECT_TRUE(fs::exists(dir_ / file)) << file;
  for (std::string file; absent >> file;) EXPECT_FALSE(fs::exists(dir_ / file)) << file;
  // The earlier report is kept unless this run wrote a good one over it.
  EXPECT_EQ(read_file(dir_ / "good.json"), good);
  // No temporary file is left behind.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

INSTANTIATE_TEST_SUITE_P(HeadlessTool, BadInvocations, ::testing::ValuesIn(kBadInvocations),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(HeadlessTool, GoodFilesAreReplacedWholeWithTheirModeKept) {
  const fs::path state = dir_ / "s.json";
  std::ofstream(state) << "old";
  // Group read without read for others differs from the mode a new file commonly gets, so a
  // replacement that lost the old mode would show.
  fs::permissions(state, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(run_tool("--state " + state.string() + " Space Space"), 0);
  EXPECT_NE(read_file(state).find("\"passes\": 1"), std::string::npos);
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(HeadlessTool, OutputThroughSymbolicLinkReplacesTheFileItNames) {
  const fs::path real = dir_ / "real.json", link = dir_ / "link.json";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  ASSERT_EQ(run_tool("--state " + link.string() + " Space Space"), 0);
  // is_symlink does not follow the link, so this fails if the report was put in place of the link
  // itself.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(read_file(real).find("\"passes\": 1"), std::string::npos);
}

TEST_F(HeadlessTool, ScriptFromPipeMeansTheSameAsFromFile) {
  const fs::path script = dir_ / "script.txt";
  std::ofstream(script) << "Space Space n g # start\nidle:50 ]*3 held:]:4 Caps S Caps idle:0\n";
  const fs::path from_file = dir_ / "file.json", from_pipe = dir_ / "pipe.json";
  ASSERT_EQ(run_tool("--script " + script.string() + " --state " + from_file.string() + " idle:3"),
            0);
  // A pipe has no size to ask for and cannot be rewound, so the script has to be read through to
  // its end as it comes.
  ASSERT_EQ(run_shell("cat '" + script.string() + "' | TOOL --script /dev/stdin --state '" +
                          from_pipe.string() + "' idle:3",
                      dir_ / "out", dir_ / "err"),
            0);
  EXPECT_EQ(read_file(from_file), read_file(from_pipe));
}

TEST_F(HeadlessTool, HelpAndVersionOnStandardOutput) {
  const fs::path out = dir_ / "out", err = dir_ / "err";
  ASSERT_EQ(run_shell("TOOL --help", out, err), 0);
  const std::string help = read_file(out);
  EXPECT_EQ(help.rfind("usage: vonar-headless [--png FILE] [--state FILE] [--script FILE] "
                       "[--trace FILE] [--report FILE] [--max-time SECONDS] [--allow-shots] "
                       "[--criteria SET] [TOKEN ...]\n", 0),
            0u)
      << help;
  EXPECT_EQ(read_file(err), "");
  // The option comes after a token and still takes effect. Both capture files are truncated by
  // each run, so the reads below see this run alone.
  ASSERT_EQ(run_shell("TOOL Space --version", out, err), 0);
  EXPECT_EQ(read_file(out), std::string("vonar-headless ") + vonar::kProgramVersion + "\n");
  EXPECT_EQ(read_file(err), "");
  if (fs::exists("/dev/full")) {
    // The inner redirection sends the help to a device that refuses every write, while the error
    // message still reaches err.
    EXPECT_EQ(run_shell("TOOL --help >/dev/full", out, err), 1);
    EXPECT_EQ(read_file(err), "vonar-headless: cannot write to standard output: No space left on device\n");
  }
}

}  // namespace
