// Output files written whole or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace vonar {

// Writes `path` through `write` (which returns false when it failed). A
// regular file (or a new one) is written to a temporary file in the same
// folder and renamed over `path` only once it is complete and closed
// without error, so a failure never leaves a truncated file over a good
// one. Anything else (a device, a pipe) is written in place. Returns an
// empty string on success, otherwise a one-line reason naming the file.
std::string write_file_whole(const std::string& path, const std::function<bool(std::FILE*)>& write);

// A file name for a message: escaped, and shortened if it is long.
std::string quote_file_name(const std::string& path);

}  // namespace vonar
