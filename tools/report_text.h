// Small text rules the report tool applies in several places: where a
// UTF-8 character ends, and whether a file name ends in a suffix whatever
// its case.
#pragma once

#include <cstddef>
#include <string_view>

namespace vonar {

// The length of the UTF-8 character at the start of `text`, or 0 when the
// bytes there are not one (an overlong form, a surrogate, a cut sequence).
std::size_t utf8_length(std::string_view text);

// True when `name` is longer than `suffix` (given in lower case) and ends
// in it in any case: "anna.TXT" ends in ".txt".
bool ends_with_in_any_case(std::string_view name, std::string_view suffix);

}  // namespace vonar
