// Screenshots as indexed PNG files.
#include "app/screen_png.h"

#include <png.h>

#include "app/output_file.h"

namespace vonar {

namespace {

// libpng's errors end the write through its jump buffer without a word:
// the caller reports the failure once.
[[noreturn]] void png_failed(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
// Without this handler libpng would print its warnings on standard error.
void png_warned(png_structp /*png*/, png_const_charp /*message*/) {}

}  // namespace

// Does not close `file`, whether it succeeds or fails; that stays with the caller.
bool write_screen_png(std::FILE* file, const ScreenState& screen) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &png_failed, &png_warned);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // An error in any libpng call below lands here a second time, with setjmp giving 1. The jump
  // runs no destructors, so keep objects that own something out of the code that follows.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Eight bits a pixel, though the palette is small: each byte of screen.pixels is then one
  // palette index, and rows go out without packing.
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) {
    colours[i].red = eight_bit_component(screen.palette[i].red);
    colours[i].green = eight_bit_component(screen.palette[i].green);
    colours[i].blue = eight_bit_component(screen.palette[i].blue);
  }
  png_set_PLTE(png, info, colours, kPaletteSize);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y)
    png_write_row(png, const_cast<png_bytep>(&screen.pixels[static_cast<std::size_t>(y) * kScreenWidth]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string write_screen_png_file(const std::string& path, const ScreenState& screen) {
  return write_file_whole(path, [&screen](std::FILE* file) { return write_screen_png(file, screen); });
}

// An empty reason means success; the reason for a failure is dropped here.
bool write_screen_png(const std::string& path, const ScreenState& screen) {
  return write_screen_png_file(path, screen).empty();
}

}  // namespace vonar
