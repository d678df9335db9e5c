// same_picture: whether two indexed PNG pictures of vonar-headless show the
// same screen: the same size, the same colour index in every pixel and the
// same 16 palette colours, whatever bytes the encoder wrote.
//
//   same_picture PICTURE.png KEPT.png
//
// Exit status: 0 the same, 1 different (one line on standard error says
// where first), 2 a file missing or not an 8-bit palette PNG.
#include <cstdio>
#include <string>
#include <utility>

#include "screen_reader.h"

namespace {

using vonar::testing::IndexedPicture;
using vonar::testing::read_indexed_png;

std::string colour(const png_color& c) {
  return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
         std::to_string(c.blue) + ")";
}

// Empty when a and b show the same screen, else where they first differ.
std::string difference(const IndexedPicture& a, const IndexedPicture& b) {
  if (a.width != b.width || a.height != b.height)
    return std::to_string(a.width) + " x " + std::to_string(a.height) + " pixels, kept " +
           std::to_string(b.width) + " x " + std::to_string(b.height);
  if (a.palette.size() != b.palette.size())
    return std::to_string(a.palette.size()) + " palette entries, kept " +
           std::to_string(b.palette.size());
  for (std::size_t i = 0; i < a.palette.size(); ++i) {
    const png_color &p = a.palette[i], &q = b.palette[i];
    if (p.red != q.red || p.green != q.green || p.blue != q.blue)
      return "palette entry " + std::to_string(i) + " is " + colour(p) + ", kept " + colour(q);
  }
  long differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i] && differing++ == 0) first = i;
  if (differing == 0) return "";
  const std::size_t width = static_cast<std::size_t>(a.width);
  return std::to_string(differing) + " pixels differ, first at (" + std::to_string(first % width) +
         ", " + std::to_string(first / width) + "): colour " + std::to_string(a.pixels[first]) +
         ", kept " + std::to_string(b.pixels[first]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: same_picture PICTURE.png KEPT.png\n");
    return 2;
  }
  const auto picture = read_indexed_png(argv[1]);
  const auto kept = read_indexed_png(argv[2]);
  for (const auto& [read, path] : {std::pair{&picture, argv[1]}, std::pair{&kept, argv[2]}}) {
    if (!*read) {
      std::fprintf(stderr, "same_picture: %s is missing or not an 8-bit palette PNG\n", path);
      return 2;
    }
  }
  const std::string where = difference(*picture, *kept);
  if (where.empty()) return 0;
  std::fprintf(stderr, "same_picture: %s\n", where.c_str());
  return 1;
}
