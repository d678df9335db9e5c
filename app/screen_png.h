// The screen as an indexed PNG with its 16-entry palette: screenshots of
// vonar-headless (--png, shot:) and of the tests. Only the tools link
// libpng; the window program does not.
#pragma once

#include <cstdio>
#include <string>

#include "platform/screen_state.h"

namespace vonar {

// Writes the screen as an indexed PNG with the current 16-entry palette.
bool write_screen_png(std::FILE* file, const ScreenState& screen);
// The same into a file written whole or not at all (see write_file_whole):
// an empty string, or a one-line reason for the failure.
std::string write_screen_png_file(const std::string& path, const ScreenState& screen);
bool write_screen_png(const std::string& path, const ScreenState& screen);

}  // namespace vonar
