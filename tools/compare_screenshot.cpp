// compare_screenshot: checks that an X screenshot shows exactly the picture
// that vonar-headless drew.
//
//   compare_screenshot SHOT.xwd EXPECTED.png [--area X Y W H]
//                      [--ignore X0 Y0 X1 Y1]... [--save FILE.png] [--shrunk]
//
// SHOT.xwd is what `xwd -root -silent` writes (a 24- or 32-bit TrueColor
// ZPixmap). The window's picture is the 640 x 480 screen scaled by the
// largest whole factor that fits the area (by default the whole shot) and
// centred in it, with black bars around. The tool undoes the scaling (every
// block of factor x factor screen pixels must hold one colour), checks the
// bars, and compares the 640 x 480 result pixel for pixel with EXPECTED.png
// (an indexed or RGB PNG of 640 x 480). --ignore leaves out a rectangle of
// the 640 x 480 picture (edges included); --save writes the unscaled picture.
// --shrunk is for an area smaller than 640 x 480: the picture is then the
// largest of the same shape that fits, centred, each of its pixels the
// screen pixel (x * 640 / w, y * 480 / h), and every pixel is compared so.
//
// Exit status: 0 identical, 1 different, 2 unreadable input or bad usage.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The vectors of these are handed to libpng as packed RGB bytes, so the struct must stay exactly
// three bytes in this order. The default value is black, which the bar checks compare with.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Rows from top to bottom without gaps. at() does not check its range, so callers have to keep x
// and y inside the picture.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Both edges belong to the rectangle, so its width is x1 - x0 + 1. With x1 below x0 or y1 below y0
// it contains no pixel.
struct Rect {
  int x0, y0, x1, y1;  // inclusive
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

std::string hex(const Rgb& c) {
  // Room for "#", six digits and the closing null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

// ---- XWD ---------------------------------------------------------------------

std::uint32_t big_endian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// The value of a colour field picked out by mask, scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // A mask without bits would never end the search for its lowest set bit below.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t field_max = mask >> shift;
  const std::uint32_t value = (pixel & mask) >> shift;
  // Half the maximum is added to round to the nearest value. In a 5-bit field (maximum 31), 16
  // becomes (4080 + 15) / 31 = 132, and 31 becomes 255; an 8-bit field comes out unchanged.
  return static_cast<std::uint8_t>((value * 255u + field_max / 2) / field_max);
}

std::optional<Image> read_xwd(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // 100 bytes are the 25 header fields read below. A file that cannot be opened gives no data and
  // ends here as well.
  if (data.size() < 100) {
    error = "not an XWD file (too short): " + path;
    return std::nullopt;
  }
  // The header: 25 big-endian 32-bit fields.
  auto field = [&](int i) { return big_endian32(&data[static_cast<std::size_t>(i) * 4]); };
  const std::uint32_t header_size = field(0), version = field(1), format = field(2);
  const std::uint32_t width = field(4), height = field(5), byte_order = field(7);
  const std::uint32_t bits_per_pixel = field(11), bytes_per_line = field(12);
  const std::uint32_t visual_class = field(13);
  const std::uint32_t red_mask = field(14), green_mask = field(15), blue_mask = field(16);
  const std::uint32_t colours = field(19);
  constexpr std::uint32_t kZPixmap = 2, kTrueColor = 4, kDirectColor = 5;
  if (version != 7 || format != kZPixmap ||
      (visual_class != kTrueColor && visual_class != kDirectColor) ||
      (bits_per_pixel != 24 && bits_per_pixel != 32)) {
    error = "unsupported XWD picture (need a 24/32-bit TrueColor ZPixmap): " + path;
    return std::nullopt;
  }
  // The pixels come after the header, whose length the file itself gives, and the colour map of 12
  // bytes an entry: a header of 107 bytes and 256 colours put them at 107 + 3072 = 3179.
  const std::size_t pixel_offset = std::size_t{header_size} + std::size_t{colours} * 12;
  // Everything the loops below rely on is settled here: a line holds at least its pixels, and the
  // data holds all the lines. bytes_per_line may be larger than the pixels need, as lines can be
  // padded; that is why rows are stepped by it and not by the width.
  if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
      std::size_t{bytes_per_line} < std::size_t{width} * (bits_per_pixel / 8) ||
      data.size() < pixel_offset + std::size_t{bytes_per_line} * height) {
    error = "truncated or malformed XWD file: " + path;
    return std::nullopt;
  }
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(std::size_t{width} * height);
  const std::size_t bytes = bits_per_pixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    const unsigned char* row = &data[pixel_offset + std::size_t{bytes_per_line} * y];
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + x * bytes;
      std::uint32_t pixel = 0;
      // Builds the pixel from its most significant byte down. With byte_order 0 the bytes 33 22 11
      // 00 (hex) are taken from the last to the first and give 0x00112233, which the masks can
      // then be applied to.
      for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t k = byte_order == 0 ? bytes - 1 - i : i;  // 0: least significant first
        pixel = (pixel << 8) | p[k];
      }
      image.at(static_cast<int>(x), static_cast<int>(y)) =
          Rgb{channel(pixel, red_mask), channel(pixel, green_mask), channel(pixel, blue_mask)};
    }
  }
  return image;
}

// ---- PNG ---------------------------------------------------------------------

std::optional<Image> read_png(const std::string& path, std::string& error) {
  // libpng's simplified interface reads in two steps: the first fills in the size, the second
  // converts the pixels to the format set in between. Indexed and RGB files so arrive as the same
  // three bytes a pixel.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    error = "cannot read PNG " + path + ": " + png.message;
    return std::nullopt;
  }
  png.format = PNG_FORMAT_RGB;
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(std::size_t{png.width} * png.height);
  // A row stride of 0 means rows without padding, which is how Image stores them.
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
    error = "cannot read PNG " + path + ": " + png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

bool write_png(const std::string& path, const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

// ---- Comparison --------------------------------------------------------------

int usage(const std::string& message) {
  // Serves for unreadable input as well as for bad arguments, so both print the usage line and end
  // with status 2.
  std::cerr << "compare_screenshot: " << message << "\n"
            << "usage: compare_screenshot SHOT.xwd EXPECTED.png [--area X Y W H]"
               " [--ignore X0 Y0 X1 Y1]... [--save FILE.png] [--shrunk]\n";
  return 2;
}

// Reads the `count` numbers after the option at argv[i]. On success `i` is left on the last of
// them, so that the loop in main steps on to the next option. On failure `i` is unchanged, but
// `out` may be partly filled.
bool parse_ints(char** argv, int& i, int argc, int count, int* out) {
  if (i + count >= argc) return false;
  for (int k = 0; k < count; ++k) {
    char* end = nullptr;
    const long value = std::strtol(argv[i + 1 + k], &end, 10);
    // Refuses an empty argument, anything left after the digits, and large values. The limit also
    // catches what strtol clamps on overflow, and keeps sums such as X + W - 1 well inside an int.
    if (end == argv[i + 1 + k] || *end != '\0' || value < -100000 || value > 100000) return false;
    out[k] = static_cast<int>(value);
  }
  i += count;
  return true;
}

// The picture shrunk to fit `area` (see --shrunk): bars black, every
// picture pixel the screen pixel it samples.
int compare_shrunk(const Image& shot, const Image& expected, const Rect& area, int area_w,
                   int area_h) {
  // The width is limited by the area's own width or by what its height allows. An area of 500 x
  // 300 gives min(500, 400) = 400 and a height of 300; one of 320 x 400 gives 320 x 240, with 80
  // rows of bar above and below. An area one pixel wide would give a height of 0, so it is raised
  // to 1 to keep the divisions below valid.
  const int w = std::max(1, std::min(area_w, area_h * kWidth / kHeight));
  const int h = std::max(1, w * kHeight / kWidth);
  const int left = area.x0 + (area_w - w) / 2, top = area.y0 + (area_h - h) / 2;
  long bars = 0, different = 0;
  for (int y = area.y0; y <= area.y1; ++y) {
    for (int x = area.x0; x <= area.x1; ++x) {
      const bool inside = x >= left && x < left + w && y >= top && y < top + h;
      if (!inside) {
        if (!(shot.at(x, y) == Rgb{})) ++bars;
        continue;
      }
      // Rounds down, so the last column stays inside the picture: with w = 400, column 399 samples
      // 399 * 640 / 400 = 638. The window has to sample with the same rounding for the pixels to
      // agree.
      const Rgb& want = expected.at((x - left) * kWidth / w, (y - top) * kHeight / h);
      if (shot.at(x, y) == want) continue;
      // Only the first difference is printed with its colours; the others are counted for the
      // total.
      if (different == 0)
        std::cerr << "compare_screenshot: first difference at (" << x << ", " << y
                  << "): the window shows " << hex(shot.at(x, y)) << ", expected " << hex(want)
                  << "\n";
      ++different;
    }
  }
  if (bars > 0) std::cerr << "compare_screenshot: " << bars << " pixels of the bars are not black\n";
  if (different > 0) std::cerr << "compare_screenshot: " << different << " pixels differ\n";
  if (bars > 0 || different > 0) return 1;
  std::cout << "identical: 640 x 480 shrunk to " << w << " x " << h << " at (" << left << ", "
            << top << ")\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage("needs a screenshot and an expected picture");
  const std::string shot_path = argv[1], expected_path = argv[2];
  std::optional<Rect> area_rect;
  std::vector<Rect> ignored;
  std::string save_path;
  bool shrunk = false;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    int v[4];
    if (arg == "--area") {
      // A width or height of 0 or less would make an area without pixels.
      if (!parse_ints(argv, i, argc, 4, v) || v[2] <= 0 || v[3] <= 0)
        return usage("--area needs X Y W H");
      // From a size to edges that are included: X 10 and W 640 give columns 10 to 649.
      area_rect = Rect{v[0], v[1], v[0] + v[2] - 1, v[1] + v[3] - 1};
    } else if (arg == "--ignore") {
      // These are coordinates of the 640 x 480 picture, not of the screen, so they hold at any
      // scale and position of the window.
      if (!parse_ints(argv, i, argc, 4, v)) return usage("--ignore needs X0 Y0 X1 Y1");
      ignored.push_back(Rect{v[0], v[1], v[2], v[3]});
    } else if (arg == "--shrunk") {
      shrunk = true;
    } else if (arg == "--save") {
      if (i + 1 >= argc) return usage("--save needs a file name");
      save_path = argv[++i];
    } else {
      return usage("unknown argument " + std::string(arg));
    }
  }

  std::string error;
  const std::optional<Image> shot = read_xwd(shot_path, error);
  if (!shot) return usage(error);
  const std::optional<Image> expected = read_png(expected_path, error);
  if (!expected) return usage(error);
  if (expected->width != kWidth || expected->height != kHeight)
    return usage(expected_path + " is not 640 x 480");

  const Rect area = area_rect.value_or(Rect{0, 0, shot->width - 1, shot->height - 1});
  // Image::at does not check its range, so an area that reaches beyond the shot has to be refused
  // before any pixel is read.
  if (area.x0 < 0 || area.y0 < 0 || area.x1 >= shot->width || area.y1 >= shot->height) {
    std::cerr << "compare_screenshot: the area lies outside the " << shot->width << " x "
              << shot->height << " screenshot\n";
    return 1;
  }
  const int area_w = area.x1 - area.x0 + 1, area_h = area.y1 - area.y0 + 1;
  // Has to come before the scale is worked out, as an area smaller than the picture has no whole
  // factor and would be refused below.
  if (shrunk) return compare_shrunk(*shot, *expected, area, area_w, area_h);
  // Whole division in both directions, and the smaller factor wins: an area of 1366 x 768 allows 2
  // across but 1 down, so the scale is 1, with the picture at left 363 and top 144.
  const int scale = std::min(area_w / kWidth, area_h / kHeight);
  if (scale < 1) {
    std::cerr << "compare_screenshot: the area " << area_w << " x " << area_h
              << " is smaller than 640 x 480\n";
    return 1;
  }
  // Halving rounds down, so an odd pixel left over goes to the right or bottom bar. The window
  // must be centred with the same rounding, or the whole picture seems shifted by a pixel.
  const int left = area.x0 + (area_w - kWidth * scale) / 2;
  const int top = area.y0 + (area_h - kHeight * scale) / 2;

  // Counts the checks that failed, not pixels. The checks go on after a failure, so one run
  // reports on the bars, the blocks and the picture together.
  int failures = 0;
  // The bars around the picture are black.
  long bar_pixels = 0;
  for (int y = area.y0; y <= area.y1; ++y) {
    for (int x = area.x0; x <= area.x1; ++x) {
      const bool inside = x >= left && x < left + kWidth * scale && y >= top &&
                          y < top + kHeight * scale;
      if (!inside && !(shot->at(x, y) == Rgb{})) {
        if (bar_pixels == 0)
          std::cerr << "compare_screenshot: bar pixel (" << x << ", " << y << ") is "
                    << hex(shot->at(x, y)) << ", not black\n";
        ++bar_pixels;
      }
    }
  }
  if (bar_pixels > 0) {
    std::cerr << "compare_screenshot: " << bar_pixels << " pixels of the bars are not black\n";
    ++failures;
  }

  // Undo the scaling: each block of scale x scale pixels shows one colour.
  Image picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.pixels.resize(std::size_t{kWidth} * kHeight);
  long uneven_blocks = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The top left pixel stands for its block. left and top plus the scaled size stay within the
      // area, so no block reaches outside the shot.
      const Rgb& first = shot->at(left + x * scale, top + y * scale);
      bool even = true;
      // `even` is in both loop conditions, so the first pixel of another colour ends the whole
      // block.
      for (int dy = 0; dy < scale && even; ++dy)
        for (int dx = 0; dx < scale && even; ++dx)
          even = shot->at(left + x * scale + dx, top + y * scale + dy) == first;
      if (!even) {
        if (uneven_blocks == 0)
          std::cerr << "compare_screenshot: the block of picture pixel (" << x << ", " << y
                    << ") is not one colour: the scaling is not a clean x" << scale << "\n";
        ++uneven_blocks;
      }
      // An uneven block is filled in as well, so that the saved picture and the comparison below
      // have all their pixels.
      picture.at(x, y) = first;
    }
  }
  if (uneven_blocks > 0) {
    std::cerr << "compare_screenshot: " << uneven_blocks << " blocks are not one colour\n";
    ++failures;
  }
  // Saved before the comparison and even after failed checks, so that a picture that differs can
  // be looked at. A failed save ends the run with status 2 before anything is compared with the
  // expected picture.
  if (!save_path.empty() && !write_png(save_path, picture)) {
    std::cerr << "compare_screenshot: cannot write " << save_path << "\n";
    return 2;
  }

  long different = 0;
  // Starts inside out, so that the first difference sets all four edges: (10, 20) gives (10,
  // 20)-(10, 20), and a second one at (5, 30) widens it to (5, 20)-(10, 30).
  Rect box{kWidth, kHeight, -1, -1};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // An ignored pixel is left out of this comparison only; the check that its block has one
      // colour has already covered it.
      if (std::any_of(ignored.begin(), ignored.end(),
                      [&](const Rect& r) { return r.contains(x, y); }))
        continue;
      if (picture.at(x, y) == expected->at(x, y)) continue;
      if (different == 0)
        std::cerr << "compare_screenshot: first difference at (" << x << ", " << y
                  << "): the window shows " << hex(picture.at(x, y)) << ", expected "
                  << hex(expected->at(x, y)) << "\n";
      ++different;
      box = Rect{std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x),
                 std::max(box.y1, y)};
    }
  }
  if (different > 0) {
    std::cerr << "compare_screenshot: " << different << " pixels differ, within (" << box.x0
              << ", " << box.y0 << ")-(" << box.x1 << ", " << box.y1 << ")\n";
    ++failures;
  }
  if (failures > 0) return 1;
  std::cout << "identical: 640 x 480 at (" << left << ", " << top << "), scaled x" << scale
            << "\n";
  return 0;
}
