// The builders every gauge writes its records with: one function a record,
// its parameters the fields a gauge sets, in the record's own order. Fields
// the host owns or this module leaves unused (previous position and element,
// special flags, an icon's switch type, scale and offset) start zero.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace gauge {

// ---- Elements ---------------------------------------------------------------

// What every element's header holds: its bitmap (kStringBitmapId for text), its
// place on the face, its gauge, the list of elements drawn after it (null, or
// a null-terminated list), its failures and its image flags.
struct Place {
  uint32_t bitmap;
  PIXPOINT position;
  GAUGEHDR* gauge;
  ELEMENT_HEADER** next;
  const FAILURE_RECORD* failures;
  uint32_t image_flags;
};

constexpr ELEMENT_HEADER Header(uint32_t kind, const Place& p) {
  return {kind, p.bitmap, p.position, {0, 0}, {0, 0}, p.gauge, nullptr, p.next, p.failures, p.image_flags, 0};
}

constexpr MODULE_VAR Source(uint32_t token) { return {token, nullptr, 0.0}; }

constexpr ELEMENT_STATIC Static(const Place& p) { return {Header(kElementStatic, p)}; }

// An icon shows frame `value` of `frames` bitmaps numbered from p.bitmap; a
// negative value hides it.
constexpr ELEMENT_ICON Icon(const Place& p, uint32_t token, VALUE_CALLBACK callback, uint32_t frames) {
  return {Header(kElementIcon, p), Source(token), callback, frames, 0, 0.0, 0.0};
}

// A needle turns its bitmap about p.position, the bitmap's point `pivot`
// lying on it, to the angle the table gives for its value.
constexpr ELEMENT_NEEDLE Needle(const Place& p, PIXPOINT pivot, uint32_t token, VALUE_CALLBACK callback,
                                NONLINEARITY* table, uint32_t table_size) {
  ELEMENT_NEEDLE needle = {Header(kElementNeedle, p), Source(token), callback, table, table_size, 0.0};
  needle.header.offset = pivot;
  return needle;
}

// A slider that moves along y alone, scale_y pixels per unit of its source.
constexpr ELEMENT_SLIDER SliderY(const Place& p, uint32_t token_y, double scale_y) {
  return {Header(kElementSlider, p), Source(0), nullptr, 0.0, Source(token_y), nullptr, scale_y};
}

// How a text element is drawn.
struct Text {
  PIXPOINT box_size;
  uint32_t fg_color;
  uint32_t bg_color;
  uint32_t highlight_color;
  const char* font_face;
  uint32_t font_weight;
  uint32_t charset;
  uint32_t draw_flags;
  uint32_t char_count;
};

constexpr ELEMENT_STRING String(const Place& p, uint32_t token1, uint32_t token2, VALUE_CALLBACK callback,
                                const Text& t) {
  return {Header(kElementString, p),
          {Source(token1), Source(token2), Source(0)},
          callback,
          t.box_size,
          t.fg_color,
          t.bg_color,
          t.highlight_color,
          t.font_face,
          t.font_weight,
          t.charset,
          t.draw_flags,
          t.char_count};
}

// ---- Mouse list -------------------------------------------------------------

// An area: its box relative to the enclosing parent's (a zero box at the top
// level is the whole gauge), and the help text shown while the pointer rests.
constexpr MOUSERECT Parent(PIXBOX box, uint32_t help_id = 0) {
  return {kMouseParent, box, kCursorNone, help_id, 0, 0, nullptr, nullptr};
}

// A child of the enclosing parent: its cursor, and the function called on the
// mouse actions its flags name.
constexpr MOUSERECT Child(PIXBOX box, int32_t cursor, uint32_t flags, MOUSE_FUNCTION function) {
  return {kMouseChild, box, cursor, 0, flags, 0, function, nullptr};
}

// A tooltip of the enclosing parent: a format whose %1 takes args[0].
constexpr MOUSERECT Tooltip(const char* format, MOUSE_ARG* args) {
  return {kMouseUser, {0, 0, 0, 0}, kCursorNone, 0, 0, 1, format, args};
}

constexpr MOUSERECT EndParent() { return {kMouseEndParent, {0, 0, 0, 0}, kCursorNone, 0, 0, 0, nullptr, nullptr}; }
constexpr MOUSERECT End() { return {kMouseEnd, {0, 0, 0, 0}, kCursorNone, 0, 0, 0, nullptr, nullptr}; }

// ---- Header -----------------------------------------------------------------

constexpr GAUGEHDR Gauge(const char* name, ELEMENT_HEADER** elements, uint32_t width_mm, const MOUSERECT* mouse,
                         GAUGE_CALLBACK callback) {
  return {kGaugeHeaderVersion, name, elements, width_mm, mouse, callback, 0, nullptr, 0};
}

}  // namespace gauge
