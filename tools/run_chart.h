// The chart of a run (vonar-report chart): the trends of a trace, or of a
// recording replayed for it, drawn with PLplot as a PNG or SVG picture for
// a teacher: the generator against the grid's references, the lamps
// before closing, power, currents, power factor, load angle, excitation
// and EMF on the grid, every event marked and labelled, the lesson part
// and the vector diagram's periods shaded.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/replay_pool.h"
#include "tools/trace_csv.h"

namespace vonar {

// A text as PLplot draws it as written: its escape character "#" doubled,
// control characters as spaces, bytes that are not UTF-8 dropped, at most
// `longest` characters (an ellipsis ends a text cut short).
std::string plot_text(std::string_view text, std::size_t longest = 160);

struct ChartText {
  std::string title;
  std::string subtitle;
  // The reasons of the refused closings in the order they came (from the
  // report, when the chart replayed a recording), for their labels.
  std::vector<std::string> refusals;
  // For each closing that stood, in the same order, how practice judges
  // it: "within practice", or what it missed ("outside practice: slip").
  std::vector<std::string> verdicts;
};

// Draws the chart of `trace` into the file open as `fd` as a PNG picture
// (or SVG) of width x height pixels. PLplot ends the process on a fatal
// error, so run it in a process of its own. False when it cannot start.
bool draw_chart(const Trace& trace, const ChartText& text, int width, int height, bool svg, int fd);

// True when `file` holds a whole picture: a PNG to its last chunk, an SVG
// to its closing tag.
bool picture_complete(std::FILE* file, bool svg);

struct ChartOptions {
  std::string input;   // a trace (CSV) or a recording
  std::string output;  // .png or .svg
  std::string title;   // empty: from the recording's header or the input's name
  int width = 1600;
  int height = 1200;
  ReplayLimits limits;
};

// Reads or replays the input, draws the chart in a process of its own and
// writes it whole. Messages go to standard error. Returns the exit status:
// 2 for an unreadable input, 1 when the recording failed or the chart could
// not be drawn or written, 0 otherwise.
int run_chart(const ChartOptions& options);

}  // namespace vonar
