// The comment lines of a recording, written and read.
#include "app/recording.h"

#include <charconv>

#include "platform/headless/key_script.h"

namespace vonar {

namespace {

// These pieces serve both the writer and the reader below, so the two stay in step. The leading
// space belongs to the text: the "#" is put on when writing and is already gone when
// RecordingReader::comment gets the line.
constexpr std::string_view kTitlePrefix = " vonar ";
constexpr std::string_view kTitleMiddle = " recording, ";
constexpr std::string_view kStudentPrefix = " student: ";
constexpr std::string_view kLessonPrefix = " lesson: ";
constexpr std::string_view kTokensWord = " tokens";
constexpr std::string_view kChecksumWord = ", checksum ";

// Control characters (and DEL) dropped, so that a text stays on its line.
std::string printable(std::string_view text) {
  // Bytes from 0x80 up are kept, so UTF-8 passes through whole. The cast matters where char is
  // signed, as those bytes would otherwise compare as negative.
  std::string kept;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) kept.push_back(c);
  }
  return kept;
}

template <class Number>
bool whole_number(std::string_view text, Number& value) {
  // The whole text must be digits: "12x" fails on the end position, an empty text on its own test,
  // and a number too large for the type, such as 4294967296 for a 32-bit checksum, on the error
  // code.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// " lesson: NAME, N tokens, checksum C"; the name may itself hold commas.
std::optional<RecordingLesson> read_lesson(std::string_view rest) {
  // Parsed from the back, because the name may look like the rest. In "a, b, 12 tokens, checksum
  // 7" the last checksum word gives 7, which leaves "a, b, 12 tokens".
  const auto checksum_at = rest.rfind(kChecksumWord);
  if (checksum_at == std::string_view::npos) return std::nullopt;
  RecordingLesson lesson;
  if (!whole_number(rest.substr(checksum_at + kChecksumWord.size()), lesson.checksum))
    return std::nullopt;
  std::string_view before = rest.substr(0, checksum_at);
  if (!before.ends_with(kTokensWord)) return std::nullopt;
  before.remove_suffix(kTokensWord.size());
  // Continuing the example, "a, b, 12" splits at its last comma into the name "a, b" and the count
  // 12.
  const auto comma = before.rfind(", ");
  if (comma == std::string_view::npos || !whole_number(before.substr(comma + 2), lesson.tokens))
    return std::nullopt;
  lesson.name = std::string(before.substr(0, comma));
  if (lesson.name.empty()) return std::nullopt;
  return lesson;
}

}  // namespace

// ---- cksum ------------------------------------------------------------------------

void Cksum::add(std::string_view bytes) {
  for (const char c : bytes) {
    // The byte enters at the top of the register and is shifted out high bit first, as POSIX cksum
    // requires; the cast keeps a negative char from spreading ones over the other bits.
    crc_ ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc_ = (crc_ & 0x80000000u) != 0 ? (crc_ << 1) ^ 0x04C11DB7u : crc_ << 1;
  }
  length_ += bytes.size();
}

std::uint32_t Cksum::value() const {
  // The length follows the data, least significant byte first.
  Cksum with_length = *this;
  // A length of 300 (0x12C) adds the bytes 0x2C and 0x01; a length of 0 adds none, so empty input
  // gives 4294967295. Working on a copy leaves this sum open for more add calls.
  for (std::uint64_t length = length_; length != 0; length >>= 8) {
    const char byte = static_cast<char>(length & 0xff);
    with_length.add(std::string_view(&byte, 1));
  }
  return ~with_length.crc_;
}

std::uint32_t picture_checksum(const ScreenState& screen) {
  Cksum sum;
  char row[kScreenWidth * 3];
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const Rgb6& colour = screen.palette[screen.at(x, y) & 15];
      row[3 * x] = static_cast<char>(eight_bit_component(colour.red));
      row[3 * x + 1] = static_cast<char>(eight_bit_component(colour.green));
      row[3 * x + 2] = static_cast<char>(eight_bit_component(colour.blue));
    }
    // How the bytes are divided over add calls makes no difference to the sum, so one row at a
    // time is enough and no whole picture is held in memory.
    sum.add(std::string_view(row, sizeof row));
  }
  return sum.value();
}

// ---- Writing ------------------------------------------------------------------------

std::string recorded_student_name(std::string_view name) {
  std::string kept = printable(name);
  const auto first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
  if (kept.size() > kMaxStudentName) {
    // kept[cut] is the first byte to be dropped. If a two-byte character occupies bytes 99 and
    // 100, byte 100 is a continuation byte, so the cut moves back to 99 and the character goes as
    // a whole.
    std::size_t cut = kMaxStudentName;
    // Not inside a UTF-8 sequence: back to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
  }
  return kept;
}

std::string recording_header_lines(const RecordingHeader& header) {
  std::string lines = "#" + std::string(kTitlePrefix) + printable(header.version) +
                      std::string(kTitleMiddle) + printable(header.recorded) + "\n";
  lines += "# Replay: vonar --replay FILE (in the window) or vonar-headless --script FILE\n";
  const std::string student = recorded_student_name(header.student);
  if (!student.empty()) lines += "#" + std::string(kStudentPrefix) + student + "\n";
  if (header.lesson) {
    lines += "#" + std::string(kLessonPrefix) + printable(header.lesson->name) + ", " +
             std::to_string(header.lesson->tokens) + std::string(kTokensWord) +
             std::string(kChecksumWord) + std::to_string(header.lesson->checksum) + "\n";
  }
  return lines;
}

// For idle:0 followed by a key token, the first call returns nothing and the second returns the
// key token alone. A shot leaves the pending flag as it is, so idle:0, then a shot, then the end
// of the script still yields idle:1 from finish.
std::optional<std::string> LessonTokens::next(const std::string& token) {
  const ScriptStep step = parse_token(token);
  if (step.kind == ScriptStep::Kind::shot) return std::nullopt;
  if (step.kind == ScriptStep::Kind::idle && step.count == 0) {
    idle_zero_pending_ = true;
    return std::nullopt;
  }
  idle_zero_pending_ = false;
  return token;
}

std::optional<std::string> LessonTokens::finish() {
  if (!idle_zero_pending_) return std::nullopt;
  idle_zero_pending_ = false;
  return std::string("idle:1");
}

RecordingLesson lesson_of(std::string name, const std::vector<std::string>& script_tokens) {
  RecordingLesson lesson;
  lesson.name = printable(name);
  LessonTokens recorded;
  Cksum sum;
  // Adds up tokens exactly as RecordingReader::token does, newline included. If the two differed,
  // lesson_intact would reject each recording that holds a lesson.
  auto count = [&](const std::optional<std::string>& token) {
    if (!token) return;
    ++lesson.tokens;
    sum.add(*token);
    sum.add("\n");
  };
  for (const std::string& token : script_tokens) count(recorded.next(token));
  count(recorded.finish());
  lesson.checksum = sum.value();
  return lesson;
}

// ---- Reading ------------------------------------------------------------------------

void RecordingReader::comment(std::string_view text) {
  // The two marks are looked for before the token test below, since they come after tokens have
  // been read.
  if (text == kStudentPartComment) {
    student_part_ = true;
    return;
  }
  if (text.starts_with(kEndStatePrefix)) {
    end_state_ = true;
    return;
  }
  // The header comes before the first token; later lines that look like it
  // are only comments.
  if (tokens_ > 0) return;
  if (text.starts_with(kTitlePrefix) && !title_) {
    const std::string_view rest = text.substr(kTitlePrefix.size());
    const auto middle = rest.find(kTitleMiddle);
    if (middle == std::string_view::npos) return;
    title_ = true;
    header_.version = std::string(rest.substr(0, middle));
    header_.recorded = std::string(rest.substr(middle + kTitleMiddle.size()));
  } else if (text.starts_with(kStudentPrefix) && header_.student.empty()) {
    header_.student = recorded_student_name(text.substr(kStudentPrefix.size()));
  } else if (text.starts_with(kLessonPrefix) && !header_.lesson) {
    // A line that does not parse leaves the lesson empty, so a later lesson line in the header can
    // still fill it.
    header_.lesson = read_lesson(text.substr(kLessonPrefix.size()));
  }
}

void RecordingReader::token(std::string_view text) {
  ++tokens_;
  // Depends on the order of the calls: the lesson line has to come before the first token, and the
  // student's marker stops the count, so tokens after it do not disturb the sum.
  if (header_.lesson && !student_part_) {
    ++lesson_tokens_;
    lesson_sum_.add(text);
    lesson_sum_.add("\n");
  }
}

bool RecordingReader::lesson_intact() const {
  return header_.lesson && student_part_ && lesson_tokens_ == header_.lesson->tokens &&
         lesson_sum_.value() == header_.lesson->checksum;
}

}  // namespace vonar
