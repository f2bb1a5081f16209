/*
 * Helpers that turn bytes from a user's file into text fit for a message, each standing alone with
 * no shared state. Quoted escapes control bytes and cuts long text. AsUtf8 keeps valid UTF-8 and
 * otherwise re-encodes every byte as Latin-1. WithoutBom and Utf16Problem look only at the first
 * bytes, and Hex formats a number.
 */
#include "emulator/files/text.h"

#include <cstdio>

namespace talvor {

std::string Quoted(std::string_view text, size_t max_chars) {
  std::string out;
  size_t used = 0;
  for (const char c : text) {
    // The check runs before each byte, so a text of exactly max_chars bytes gets no marker; the
    // marker gives the whole input's size, e.g. max_chars 2 and "abc" give "ab...(3 bytes)".
    if (used == max_chars) {
      out += "...(" + std::to_string(text.size()) + " bytes)";
      return out;
    }
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", u);
          out += buf;
        } else {
          out += c;
        }
    }
    // used counts input bytes, not output characters: \x01 adds four characters to out but counts
    // once.
    ++used;
  }
  return out;
}

namespace {

// Strictly: no overlong forms, surrogates or values past U+10FFFF.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    // Only the second byte's range depends on the lead byte, and it is narrowed for E0, ED, F0 and
    // F4; every later byte needs just the 10xxxxxx form.
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c < 0x80) {
      n = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Written as a subtraction so it cannot overflow; i < size here, so the left side is never
    // negative.
    if (s.size() - i - 1 < n) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string AsUtf8(std::string_view text) {
  if (ValidUtf8(text)) return std::string(text);
  // Once any byte is invalid, every byte of the text is read as Latin-1, including bytes that
  // formed valid sequences.
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      // The top two bits go to the lead byte and the low six to the continuation byte, e.g. 0xE9
      // becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string_view WithoutBom(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

std::string Utf16Problem(std::string_view text) {
  if (text.size() < 2) return "";
  const auto a = static_cast<unsigned char>(text[0]), b = static_cast<unsigned char>(text[1]);
  const bool bom = (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF);
  // An ASCII character in UTF-16 has a NUL on one side, e.g. "A" is 41 00 little-endian and 00 41
  // big-endian.
  const bool ascii_le = a != 0 && a < 0x80 && b == 0;
  const bool ascii_be = a == 0 && b != 0 && b < 0x80;
  return bom || ascii_le || ascii_be ? "UTF-16 text: save it as ANSI or UTF-8" : "";
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

}  // namespace talvor
