// The option table of vonar-server.
#include "server/server_options.h"

#include <charconv>
#include <ostream>
#include <vector>

#include "vonar_version.h"

namespace vonar {

namespace {

// Fills a ServerOptions from argv: a table pairs each option name with a lambda that reads its
// value straight into a field, the shared parse_command_line is given that table with argv, and a
// rule that spans two options is checked afterwards. The readers and the table's lambdas share one
// convention: an empty string means the value was accepted, other text is the reason it was
// refused. Both readers write their target only once the value has passed.
template <typename Number>
std::string read_number(std::string_view text, Number low, Number high, Number& into) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "80x" stops at the x and is refused, and so is "+80",
  // since from_chars takes no plus sign. For a port, 70000 parses but exceeds 65535, while a
  // number too large for the type comes back as an error code.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return "takes a number from " + std::to_string(low) + " to " + std::to_string(high);
  into = value;
  return "";
}

std::string read_text(std::string_view text, std::string& into) {
  if (text.empty()) return "needs a value that is not empty";
  into = std::string(text);
  return "";
}

}  // namespace

CommandLineResult parse_server_command_line(int argc, const char* const* argv, ServerOptions& o,
                                            std::ostream& out, std::ostream& err) {
  // The lambdas hold `o` by reference, so the table must not outlive this call.
  const std::vector<CommandLineOption> options = {
      {"--port", "N", "the port to serve on (default 8080)",
       [&](std::string_view v) { return read_number(v, 1, 65535, o.port); }},
      {"--bind", "ADDRESS", "the address to listen on (default 0.0.0.0, every interface)",
       [&](std::string_view v) { return read_text(v, o.bind); }},
      {"--database", "URL",
       "a SQLite file (default vonar-class.sqlite here) or postgresql://...",
       [&](std::string_view v) { return read_text(v, o.database); }},
      {"--teacher-password-file", "FILE", "the teacher's password, the first line of FILE",
       [&](std::string_view v) { return read_text(v, o.teacher_password_file); }},
      {"--site", "DIR", "the browser build to serve (default: found beside the program)",
       [&](std::string_view v) { return read_text(v, o.site_dir); }},
      {"--lessons", "DIR", "the lessons a class can start from (lesson_*.txt)",
       [&](std::string_view v) { return read_text(v, o.lessons_dir); }},
      {"--public-origin", "URL", "the address students open, when a proxy serves it (https://...)",
       [&](std::string_view v) { return read_text(v, o.public_origin); }},
      {"--trust-proxy", "", "take the client's address from X-Forwarded-For (behind a proxy)",
       [&](std::string_view) {
         // Naming the option is enough: the view is ignored and no value turns the flag off again.
         o.trust_proxy = true;
         return std::string();
       }},
      {"--tls-cert", "FILE", "serve HTTPS with this certificate (PEM; with --tls-key)",
       [&](std::string_view v) { return read_text(v, o.tls_cert); }},
      {"--tls-key", "FILE", "the certificate's private key (PEM)",
       [&](std::string_view v) { return read_text(v, o.tls_key); }},
      {"--session-hours", "H", "the longest a session's recording may run (default 4)",
       [&](std::string_view v) {
         // session_hours is a double but is read through an int, so "4" passes and "1.5" is
         // refused at the point.
         int hours = 0;
         std::string reason = read_number(v, 1, 24, hours);
         o.session_hours = hours;
         return reason;
       }},
      {"--keep-days", "DAYS", "delete classes closed this long ago (default 30; 0 keeps them)",
       [&](std::string_view v) { return read_number(v, 0, 3650, o.keep_days); }},
      {"--join-limit", "N", "joins a minute from one address (default 120)",
       [&](std::string_view v) { return read_number(v, 1, 100000, o.join_limit); }},
      {"--threads", "N", "requests answered at once (default 64)",
       [&](std::string_view v) { return read_number(v, 4, 4096, o.threads); }},
      {"--delete-class", "CODE", "delete the class with its sessions and recordings, then exit",
       [&](std::string_view v) { return read_text(v, o.delete_class); }},
  };
  const CommandLineProgram program{"vonar-server", kProgramVersion,
                                   "Collects the browser sessions of a class and shows them to the teacher."};
  CommandLineResult result = parse_command_line(program, options, argc, argv, out, err);
  // Checked only when the server would run, so another outcome of the parser stands. Neither file
  // or both files pass; exactly one of them ends with status 2.
  if (result.outcome == CommandLineOutcome::run && o.tls_cert.empty() != o.tls_key.empty()) {
    err << "vonar-server: --tls-cert and --tls-key go together\n";
    result = {CommandLineOutcome::exit_error, 2};
  }
  return result;
}

}  // namespace vonar
