// A check for tests and the key-storm fuzzer: every instrument on the panel
// looks as it would if drawn afresh from the current plant state. Each
// instrument's rectangle is compared pixel for pixel with a fresh drawing
// of it, made with the same face routines and instrument parts into a
// scratch screen, and the lamps' palette entry with the colour of the
// stored brightness.
//
// It only looks: the screen, the palette, the text cursor and colour and the
// plant state are as before when it returns, and no key handler runs while
// it draws (one thread at a time, like the
// screen itself). It is meaningful where the panel is shown and no handler
// runs: at the main loop's pause (the first idle point of each pass).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "panel/instrument_geometry.h"

namespace vonar {

// An instrument the oracle compares, and the pixels it covers.
struct OracleInstrument {
  std::string_view name;
  PixelArea area;
};
std::span<const OracleInstrument> oracle_instruments();

struct InstrumentMismatch {
  std::string_view instrument;
  int differing_pixels = 0;
  int x = 0, y = 0;  // the first differing pixel, row by row
  int shown = 0, fresh = 0;
};

// Which instruments two key handlers drew on interleaved. A key pressed
// while another key's handler runs is handled inside it, at one of its
// dispatch points; the outer handler then goes on with its own steps, its
// text at the cursor the inner one left and its needles at angles it read
// before. The instruments the outer handler draws on may therefore show
// both handlers' steps interleaved, as the key event table lets them share
// the panel; every other instrument must show the plant state.
//
// The watch looks at the screen whenever a handler starts or returns (the
// caller passes the nesting depth of handlers then) and notes which
// instruments changed under which handler. Between two such moments only
// one handler draws. Once something is interleaved, a fill started there
// may run out over other instruments in one step: the watch then wants to
// look at every dispatch point as well, to tell which step did it.
class InterleavingWatch {
 public:
  InterleavingWatch();
  // At a dispatch point, as a handler starts (with the depth before it) or
  // after one returned: `depth` handlers running.
  void observe(int depth, bool handler_starting);
  // Whether the watch wants to look at every dispatch point too.
  bool wants_every_dispatch_point() const { return interleaved_ != 0; }
  // Drawn on by a handler inside which another handler ran, since the
  // watch last forgot (a panel drawn afresh).
  bool interleaved(std::string_view instrument) const;
  // The panel was drawn afresh: nothing interleaved is left on it (a
  // handler still running, inside which another ran, stays one whose
  // drawing is interleaved).
  void forget();

 private:
  void note_changes(int depth);
  static constexpr int kLevels = 32;
  std::vector<std::uint8_t> last_;  // the instruments' pixels at the last look
  std::uint64_t generation_ = 0;    // the screen's generation then
  std::uint32_t changed_[kLevels] = {};  // instruments drawn on, per handler level
  bool had_inner_[kLevels] = {};
  std::uint32_t interleaved_ = 0;
  int depth_ = 0;
};

// Every instrument that differs from its fresh drawing (empty: all agree).
std::vector<InstrumentMismatch> instruments_differing_from_plant();

// One line for a report: instrument, count, first pixel and both colours.
std::string describe_mismatch(const InstrumentMismatch& mismatch);

// Where the panel deliberately shows something other than a fresh drawing,
// the oracle does not compare; one line each: what, and why.
struct OracleException {
  std::string_view what;
  std::string_view reason;
};
std::span<const OracleException> instrument_oracle_exceptions();

}  // namespace vonar
