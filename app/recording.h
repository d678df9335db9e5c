// What a recording says of itself. A recording is a vonar-headless key
// script; its comment lines carry the version and date, the student's name,
// the lesson it started from (with the number and checksum of the lesson's
// tokens), where the student's own part begins, and at the end the state
// and picture the session ended in. Old readers skip them as comments.
//
// Everything here reads untrusted text: a line that does not parse is no
// header line, and nothing read is ever used as a file name or a command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_state.h"

namespace vonar {

// POSIX cksum: the CRC that `cksum` prints, fed a byte at a time.
class Cksum {
 public:
  void add(std::string_view bytes);
  std::uint32_t value() const;
  std::uint64_t length() const { return length_; }

 private:
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
};

// The POSIX cksum of the screen as 8-bit red, green and blue bytes, row by
// row: what `cksum` prints for the picture converted to raw RGB.
std::uint32_t picture_checksum(const ScreenState& screen);

// The lesson a recording started from: its name, and the number and cksum
// of its tokens as the recording holds them (one token a line).
struct RecordingLesson {
  std::string name;
  std::uint64_t tokens = 0;
  std::uint32_t checksum = 0;
};

struct RecordingHeader {
  std::string version;
  std::string recorded;  // "2026-12-25 21:06:53 UTC"
  std::string student;   // empty: not given
  std::optional<RecordingLesson> lesson;
};

// The longest student name a recording keeps, in bytes of UTF-8.
inline constexpr std::size_t kMaxStudentName = 100;

// A name as a recording keeps it: control characters dropped, spaces at
// either end trimmed, at most kMaxStudentName bytes (cut between
// characters).
std::string recorded_student_name(std::string_view name);

// The header's comment lines, each ending in "\n".
std::string recording_header_lines(const RecordingHeader& header);

// The comment that marks where a lesson ends and the student's part begins.
inline constexpr std::string_view kStudentPartComment = " the student's part begins here";
// The comments at the end of a complete recording.
inline constexpr std::string_view kEndStatePrefix = " end state ";
inline constexpr std::string_view kEndPicturePrefix = " end picture cksum ";

// The tokens a lesson's script leaves in a recording, in order: shots are
// the headless tool's and are not played; idle:0 plays the next step at the
// same idle point, so the recording gets that step alone, or idle:1 when the
// script ends after it.
class LessonTokens {
 public:
  // The recorded token for the script's next token, if it leaves one
  // (throws ScriptError for a malformed token).
  std::optional<std::string> next(const std::string& token);
  // At the end of the script: idle:1 if an idle:0 was the last word.
  std::optional<std::string> finish();

 private:
  bool idle_zero_pending_ = false;
};

// The lesson's entry in a header, from the tokens of its script.
RecordingLesson lesson_of(std::string name, const std::vector<std::string>& script_tokens);

// Reads a recording's comments and tokens as they come and tells what it
// says of itself, and whether the lesson part is the lesson it names.
class RecordingReader {
 public:
  // One comment line (the text after its "#").
  void comment(std::string_view text);
  // One token, in its place.
  void token(std::string_view text);

  const RecordingHeader& header() const { return header_; }
  bool has_lesson() const { return header_.lesson.has_value(); }
  // The marker of the student's part has been read.
  bool student_part_begun() const { return student_part_; }
  // The lesson part holds the tokens the header counts and checksums.
  bool lesson_intact() const;
  // The recording ends with the end state: it was finished, not killed.
  bool complete() const { return end_state_; }
  std::uint64_t tokens() const { return tokens_; }
  bool looks_like_recording() const { return title_; }

 private:
  RecordingHeader header_;
  bool title_ = false;
  bool student_part_ = false;
  bool end_state_ = false;
  std::uint64_t tokens_ = 0;
  std::uint64_t lesson_tokens_ = 0;
  Cksum lesson_sum_;
};

}  // namespace vonar
