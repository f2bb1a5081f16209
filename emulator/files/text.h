// Quoting text from a user's file into a message: short, and readable
// whatever bytes it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvor {

// `text` as it may appear in a message: control bytes and DEL escaped (\t,
// \r, \n, \0, else \xHH), at most `max_chars` characters of it kept and a cut
// marked "...(N bytes)". Bytes above 0x7F pass as they are.
std::string Quoted(std::string_view text, size_t max_chars = 80);

// `text` as UTF-8: kept when it is valid UTF-8 already, else read as
// Latin-1 (the text of panel files written on Windows) and converted.
std::string AsUtf8(std::string_view text);

}  // namespace talvor
