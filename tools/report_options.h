// The command line of vonar-report: a subcommand (chart or class), its
// options, and the names after them.
//
//   vonar-report chart [--title TEXT] [--size WxH] [LIMITS] [--] INPUT OUTPUT
//   vonar-report class [-j JOBS] [-o FILE] [--combine] [LIMITS] [--] PATH ...
//
// An option takes its value as the next argument or after "=" (-j and -o
// also joined: -j4, -oFILE); each may be given once, with a value that is
// not empty. Every argument after "--" is a name, whatever it starts with;
// before it, an argument that starts with "-" (but "-" alone) is an option.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tools/class_report.h"
#include "tools/run_chart.h"

namespace vonar {

enum class ReportCommand {
  chart,
  class_report,
  help,     // print report_usage() to standard output, status 0
  version,  // print the name and version, status 0
  refused,  // a bad command line: the reason and the usage to standard error, status 2
};

struct ReportCommandLine {
  ReportCommand command = ReportCommand::refused;
  ChartOptions chart;
  ClassReportOptions class_report;
  std::string reason;  // why it was refused, one line
};

ReportCommandLine parse_report_command_line(std::span<const std::string_view> arguments);

// The --help text, starting with the usage lines.
std::string report_usage();

}  // namespace vonar
