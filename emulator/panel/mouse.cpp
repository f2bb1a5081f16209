/*
 * Turns a gauge's flat mouse-rectangle list into nodes with boxes in face pixels, then answers
 * questions about a point against those nodes. ReadMouseList follows the parent and end-parent
 * entries through each node's parent index, so nested boxes add up their parents' offsets.
 * FindChild and FindRestTarget search the finished nodes, and FormatTooltip and HelpText produce
 * the text that is shown. Each node points into the module's own list, so the list must outlive
 * the MouseList read from it.
 */
#include "emulator/panel/mouse.h"

#include <cstdio>
#include <cstring>

#include "host/catalogue.h"
#include "host/convert.h"

namespace talvor {

// Half-open test: a point at x + w or y + h lies outside, and a box of zero width or height holds
// nothing.
bool MouseNode::Holds(int64_t px, int64_t py) const { return x <= px && px < x + w && y <= py && py < y + h; }

MouseList ReadMouseList(const MOUSERECT* list, int face_w, int face_h) {
  MouseList out;
  if (list == nullptr) return out;
  // Indexes into out.nodes stay valid because nodes are only ever appended.
  int open = -1;  // innermost open parent
  for (size_t i = 0; i < kMaxMouseEntries && list[i].type != kMouseEnd; ++i) {
    const MOUSERECT& e = list[i];
    switch (e.type) {
      case kMouseParent:
      case kMouseChild: {
        MouseNode node;
        node.entry = &e;
        node.parent = open;
        node.depth = open < 0 ? 0 : out.nodes[open].depth + 1;
        const PIXBOX& b = e.box;
        // An all-zero parent box takes the whole face and ignores any enclosing parent's offset,
        // since x and y stay 0.
        if (e.type == kMouseParent && b.x == 0 && b.y == 0 && b.w == 0 && b.h == 0) {
          node.w = face_w;
          node.h = face_h;
        } else {
          // Offsets add up: a parent at 10,20 holding a box at 5,5 gives a node at 15,25.
          const int64_t ox = open < 0 ? 0 : out.nodes[open].x;
          const int64_t oy = open < 0 ? 0 : out.nodes[open].y;
          node.x = ox + b.x;
          node.y = oy + b.y;
          node.w = b.w;
          node.h = b.h;
        }
        out.nodes.push_back(node);
        // Only a parent opens a scope for the entries after it; a child never encloses anything.
        if (e.type == kMouseParent) open = static_cast<int>(out.nodes.size()) - 1;
        break;
      }
      case kMouseEndParent:
        // An end-parent entry at top level is ignored instead of underflowing.
        if (open >= 0) open = out.nodes[open].parent;
        break;
      // Only the first tooltip entry of each scope is kept; later ones are skipped.
      case kMouseUser:
        if (open < 0) {
          if (out.top_tooltip == nullptr) out.top_tooltip = &e;
        } else if (out.nodes[open].tooltip == nullptr) {
          out.nodes[open].tooltip = &e;
        }
        break;
      default:
        break;  // unknown entry types are skipped
    }
  }
  return out;
}

// Nodes are searched in list order, so the earliest matching child wins, and parents are never
// returned.
const MouseNode* FindChild(const MouseList& list, int px, int py, uint32_t wanted) {
  for (const MouseNode& n : list.nodes) {
    if (n.entry->type != kMouseChild || !n.Holds(px, py)) continue;
    if (wanted == 0 || (n.entry->flags & wanted) != 0) return &n;
  }
  return nullptr;
}

RestTarget FindRestTarget(const MouseList& list, int px, int py) {
  // A parent encloses the point when its box and every enclosing parent's
  // box hold it; the innermost is the deepest, the first of equals.
  std::vector<char> encloses(list.nodes.size(), 0);
  int innermost = -1;
  for (size_t i = 0; i < list.nodes.size(); ++i) {
    const MouseNode& n = list.nodes[i];
    if (n.entry->type != kMouseParent) continue;
    // A parent always comes before its children in the list, so encloses[n.parent] is already set
    // when a child parent is reached.
    const bool parent_ok = n.parent < 0 || encloses[n.parent];
    encloses[i] = parent_ok && n.Holds(px, py);
    // Only a strictly greater depth replaces the current pick, which keeps the first of equal
    // depth.
    if (encloses[i] && (innermost < 0 || n.depth > list.nodes[innermost].depth)) innermost = static_cast<int>(i);
  }
  RestTarget out;
  // Walks outwards through the parent links, and at each level a tooltip is preferred over a help
  // id.
  for (int i = innermost; i >= 0; i = list.nodes[i].parent) {
    const MouseNode& n = list.nodes[i];
    if (n.tooltip != nullptr) {
      out.tooltip = n.tooltip;
      return out;
    }
    if (n.entry->help_id != 0) {
      out.help_id = n.entry->help_id;
      return out;
    }
  }
  // When no enclosing parent has either, this may still be null, with help_id left at 0.
  out.tooltip = list.top_tooltip;
  return out;
}

std::string FormatTooltip(const char* text, const std::vector<double>& numbers) {
  std::string out;
  if (text == nullptr) return out;
  const size_t len = std::strlen(text);
  for (size_t i = 0; i < len;) {
    // %N!d! with N of one or two digits.
    if (text[i] == '%' && i + 1 < len && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // At most two digits are read: "%123!d!" reads 12, then finds "3!d" instead of "!d!", so the
      // '%' is copied literally.
      size_t j = i + 1;
      size_t n = 0;
      while (j < len && j < i + 3 && text[j] >= '0' && text[j] <= '9') n = n * 10 + static_cast<size_t>(text[j++] - '0');
      // On any mismatch the code falls through and copies only the '%', then scanning resumes at
      // the next character.
      if (j + 3 <= len && std::strncmp(text + j, "!d!", 3) == 0 && n >= 1 && n <= numbers.size()) {
        out += std::to_string(host::TruncToInt32(numbers[n - 1]));
        i = j + 3;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string HelpText(uint32_t help_id) {
  for (const HelpString& h : kHelpTexts) {
    if (h.id == help_id) return h.text;
  }
  // Ids that are not in the table get a hexadecimal label; the buffer is large enough for eight
  // hex digits.
  char buf[32];
  std::snprintf(buf, sizeof buf, "Help 0x%04X", help_id);
  return buf;
}

}  // namespace talvor
