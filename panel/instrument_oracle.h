// A check for tests and the key-storm fuzzer: every instrument on the panel
// looks as it would if drawn afresh from the current plant state. Each
// instrument's rectangle is compared pixel for pixel with a fresh drawing
// of it, made with the same face routines and instrument parts into a
// scratch screen, and the lamps' palette entry with the colour of the
// stored brightness.
//
// It only looks: the screen, the palette, the text cursor and colour, the
// plant state and the dispatch countdown are as before when it returns, and
// no key handler runs while it draws (one thread at a time, like the
// screen itself). It is meaningful where the panel is shown and no handler
// runs: at the main loop's pause (the first idle point of each pass).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vonar {

struct InstrumentMismatch {
  std::string_view instrument;
  int differing_pixels = 0;
  int x = 0, y = 0;  // the first differing pixel, row by row
  int shown = 0, fresh = 0;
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
