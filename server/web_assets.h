// The class server's own pages and scripts (server/web/ and the charting
// library), compiled into the program at build time.
#pragma once

#include <string_view>

namespace vonar {

struct WebAsset {
  std::string_view name;  // "student.js"
  std::string_view type;  // "text/javascript; charset=utf-8"
  std::string_view body;
};

// The asset of that name, or nullptr.
const WebAsset* find_web_asset(std::string_view name);

}  // namespace vonar
