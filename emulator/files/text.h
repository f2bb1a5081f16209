// Quoting text from a user's file into a message: short, and readable
// whatever bytes it holds.
#pragma once

#include <cstddef>
#include <cstdint>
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

// `text` without a leading UTF-8 byte-order mark (Notepad writes one).
std::string_view WithoutBom(std::string_view text);

// "UTF-16 text: save it as ANSI or UTF-8" when `text` is UTF-16 (a byte-order
// mark of either order, or a first character that is ASCII with a NUL beside
// it), else "": a reader of 8-bit text names the encoding instead of failing
// on its first NUL.
std::string Utf16Problem(std::string_view text);

// "0x1a2b": a number as messages name addresses, ids and magic values.
std::string Hex(uint32_t v);

}  // namespace talvor
