// The headless run of the whole program, its state report and screenshots.
#include "app/headless_run.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "app/output_file.h"
#include "platform/headless/headless_backend.h"
#include "platform/screen_state.h"
#include "sim/simulation.h"

namespace vonar {

HeadlessRun run_headless(const std::vector<std::string>& tokens,
                         const std::function<void(const std::string&)>& shot_writer) {
  return run_headless(steps_from(parse_tokens(tokens)), shot_writer);
}

HeadlessRun run_headless(ScriptSource script,
                         const std::function<void(const std::string&)>& shot_writer) {
  HeadlessBackend headless(std::move(script));
  headless.set_shot_writer(shot_writer);

  HeadlessRun run;
  const char entry_marker = 0;
  const auto entry_address = reinterpret_cast<std::uintptr_t>(&entry_marker);
  try {
    run_program_on(headless);
    run.ended = true;
  } catch (const ScriptFinished&) {
    run.ended = false;
  }
  run.screen = screen_state();
  run.plant = plant;
  run.beeps = headless.beep_count();
  run.restarts = run_counters().restarts;
  run.passes = run_counters().passes;
  run.idle_points = headless.idle_points();
  if (headless.lowest_stack_address() < entry_address)
    run.stack_depth = entry_address - headless.lowest_stack_address();
  return run;
}

std::string state_json(const HeadlessRun& run) {
  std::string json = "{\"plant\": {";
  char number[64];
  bool first = true;
  for (const PlantField& field : kPlantFields) {
    // Nine significant digits read back to the same single-precision value.
    std::snprintf(number, sizeof number, "%.9g", static_cast<double>(run.plant.*field.member));
    json += first ? "" : ", ";
    json += "\"" + std::string(field.name) + "\": " + number;
    first = false;
  }
  json += "}, \"palette\": [";
  for (int i = 0; i < kPaletteSize; ++i) {
    const Rgb6& c = run.screen.palette[i];
    std::snprintf(number, sizeof number, "%s[%d, %d, %d]", i == 0 ? "" : ", ", c.red, c.green,
                  c.blue);
    json += number;
  }
  std::snprintf(number, sizeof number, "], \"beeps\": %llu",
                static_cast<unsigned long long>(run.beeps));
  json += number;
  std::snprintf(number, sizeof number, ", \"restarts\": %llu",
                static_cast<unsigned long long>(run.restarts));
  json += number;
  std::snprintf(number, sizeof number, ", \"passes\": %llu",
                static_cast<unsigned long long>(run.passes));
  json += number;
  json += std::string(", \"ended\": ") + (run.ended ? "true" : "false") + "}\n";
  return json;
}

namespace {

// libpng's errors end the write through its jump buffer without a word:
// the caller reports the failure once.
[[noreturn]] void png_failed(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void png_warned(png_structp /*png*/, png_const_charp /*message*/) {}

}  // namespace

bool write_screen_png(std::FILE* file, const ScreenState& screen) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &png_failed, &png_warned);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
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

bool write_screen_png(const std::string& path, const ScreenState& screen) {
  return write_screen_png_file(path, screen).empty();
}

std::string write_state_file(const std::string& path, const HeadlessRun& run) {
  const std::string json = state_json(run);
  return write_file_whole(path, [&json](std::FILE* file) {
    return std::fwrite(json.data(), 1, json.size(), file) == json.size();
  });
}

}  // namespace vonar
