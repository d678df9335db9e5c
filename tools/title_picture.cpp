// Draws the title screen the way the program first shows it (the program
// run headless until the title waits for its first key) and prints it for
// the browser's page, which puts it on the canvas while the program itself
// is still loading. Built for the browser with the program's own compiled
// code and run by the build under node, so the page's copy is the
// program's picture and not a second drawing of it.
//
// Output, one line: the 16 palette entries as the canvas shows them
// (RRGGBB, hexadecimal, through the browser backend's own conversion), a
// space, and the pixels in rows from the top left as runs of one colour,
// in hexadecimal (tools/web_page.mjs puts them into the page as base64). A
// run is one byte, the colour in the high four bits and its
// length less one in the low four (1..15 pixels); a low nibble of 15 means
// 16 pixels or more, the length less 16 following as a little-endian
// base-128 number (seven bits a byte, the high bit set on all but the
// last).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "platform/frame_changes.h"

namespace {

std::vector<std::uint8_t> runs_of(const vonar::ScreenState& screen) {
  std::vector<std::uint8_t> bytes;
  const std::size_t count = screen.pixels.size();
  for (std::size_t at = 0; at < count;) {
    const std::uint8_t colour = screen.pixels[at];
    std::size_t length = 1;
    while (at + length < count && screen.pixels[at + length] == colour) ++length;
    at += length;
    if (length < 16) {
      bytes.push_back(static_cast<std::uint8_t>(colour << 4 | (length - 1)));
      continue;
    }
    bytes.push_back(static_cast<std::uint8_t>(colour << 4 | 15));
    for (std::size_t rest = length - 16;; rest >>= 7) {
      const std::uint8_t low = static_cast<std::uint8_t>(rest & 0x7f);
      if (rest < 0x80) {
        bytes.push_back(low);
        break;
      }
      bytes.push_back(static_cast<std::uint8_t>(low | 0x80));
    }
  }
  return bytes;
}

}  // namespace

int main() {
  try {
    const vonar::HeadlessRun run = vonar::run_headless(std::vector<std::string>{});
    std::string line;
    for (const vonar::Rgb6& colour : run.screen.palette) {
      const std::uint32_t pixel = vonar::pixel_of(colour, vonar::PixelLayout::kRgba);
      char entry[8];
      std::snprintf(entry, sizeof entry, "%02x%02x%02x", static_cast<unsigned>(pixel & 0xff),
                    static_cast<unsigned>(pixel >> 8 & 0xff), static_cast<unsigned>(pixel >> 16 & 0xff));
      line += entry;
    }
    line += ' ';
    for (const std::uint8_t byte : runs_of(run.screen)) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
      line += digits;
    }
    line += '\n';
    if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "title_picture: cannot write the picture\n");
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "title_picture: %s\n", error.what());
    return 1;
  }
}
