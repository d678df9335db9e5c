// vonar-report: what a teacher makes of recordings, without a shell between.
//
//   vonar-report chart [OPTIONS] [--] INPUT OUTPUT.png|OUTPUT.svg
//   vonar-report class [OPTIONS] [--] PATH ...
//
// chart draws one run (a trace, or a recording replayed for it); class
// replays a whole class's recordings in parallel into one CSV table. Exit
// status 2 for a bad command line or an unreadable input, 1 when an output
// cannot be written or a recording failed, 0 otherwise.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/report_options.h"
#include "vonar_version.h"

namespace {

int print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vonar-report: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the table that goes away is a write error, not a signal.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const vonar::ReportCommandLine line = vonar::parse_report_command_line(arguments);
  switch (line.command) {
    case vonar::ReportCommand::help:
      return print(vonar::report_usage());
    case vonar::ReportCommand::version:
      return print(std::string("vonar-report ") + vonar::kProgramVersion + "\n");
    case vonar::ReportCommand::refused:
      std::fprintf(stderr, "vonar-report: %s\n%s", line.reason.c_str(), vonar::report_usage().c_str());
      return 2;
    case vonar::ReportCommand::chart:
      return vonar::run_chart(line.chart);
    case vonar::ReportCommand::class_report:
      return vonar::run_class_report(line.class_report);
  }
  return 2;
}
