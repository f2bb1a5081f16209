// Writes jovTalvor.names: the names the gauges give their elements and mouse
// areas (gauges/names.h), for the emulator beside the module. This program is
// built from the module's own sources with TALVOR_GAUGE_NAMES, so each name
// is found by the record it was given to; the module itself carries none.
//
// Usage: talvor-gauge-names BITMAP_DIR OUT.names
//
// One line a name, tab-separated: the gauge, "element" and its place in
// drawing order (from 1), or "area" and its box in face pixels (x y w h);
// then the name.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/files/output_file.h"
#include "emulator/panel/elements.h"
#include "emulator/pictures/bmp.h"
#include "gauges/names.h"
#include "gauges/registry.h"
#include "host/records.h"

extern "C" GAUGE_LINKAGE_T<gauge::kGaugeCount + 1> Linkage;

// The module's sound call, which nothing here makes.
extern "C" int sndPlaySoundA(const char*, uint32_t) { return 1; }

namespace {

struct Filed {
  const GAUGEHDR* gauge;
  const gauge::Name* names;
  int count;
};
std::vector<Filed>& AllNames() {
  static std::vector<Filed> all;
  return all;
}

std::string Hex(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", id);
  return buf;
}

}  // namespace

gauge::NameList::NameList(const GAUGEHDR* gauge, const Name* names, int count) {
  AllNames().push_back({gauge, names, count});
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: talvor-gauge-names BITMAP_DIR OUT.names\n";
    return 2;
  }
  try {
    std::string out =
        "# The names of the gauges' elements and mouse areas, written by talvor-gauge-names\n"
        "# from the names the gauges' sources give them. GAUGE<tab>element<tab>N<tab>NAME, N its\n"
        "# place in drawing order; GAUGE<tab>area<tab>X Y W H<tab>NAME, its box in face pixels.\n";
    for (size_t g = 0; Linkage.gauges[g] != nullptr; ++g) {
      GAUGEHDR* header = Linkage.gauges[g];
      const std::string gauge = header->name;
      const std::vector<ELEMENT_HEADER*> order = talvor::DrawingOrder(*header->elements, gauge);
      const std::string face_file = std::string(argv[1]) + "/" + Hex(order.front()->bitmap_id) + ".bmp";
      std::ifstream in(face_file, std::ios::binary);
      if (!in) throw std::runtime_error(face_file + ": cannot be read (the face of '" + gauge + "')");
      const std::vector<uint8_t> face_bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const talvor::Raster face = talvor::DecodeBmp(face_bytes.data(), face_bytes.size());

      // Each child area's box in face pixels; a zero box is its parent's whole box.
      std::map<MOUSE_FUNCTION, std::vector<PIXBOX>> areas;
      std::vector<PIXBOX> open{{0, 0, face.width, face.height}};
      for (const MOUSERECT* m = header->mouse_rects; m->type != kMouseEnd; ++m) {
        if (m->type == kMouseEndParent) {
          if (open.size() > 1) open.pop_back();
          continue;
        }
        if (m->type != kMouseParent && m->type != kMouseChild) continue;
        const PIXBOX& in = open.back();
        const PIXBOX& b = m->box;
        const PIXBOX at = (b.x | b.y | b.w | b.h) == 0 ? in : PIXBOX{in.x + b.x, in.y + b.y, b.w, b.h};
        if (m->type == kMouseParent) open.push_back(at);
        if (m->type == kMouseChild) areas[m->function.mouse].push_back(at);
      }

      std::set<std::string> given;
      for (const Filed& filed : AllNames()) {
        if (filed.gauge != header) continue;
        for (int i = 0; i < filed.count; ++i) {
          const gauge::Name& n = filed.names[i];
          const std::string name = n.name;
          if (name.empty() || name.find_first_of("\t\r\n\"") != std::string::npos) {
            throw std::runtime_error("gauge '" + gauge + "': the name '" + name +
                                     "' is empty or holds a tab, line end or quote");
          }
          if (!given.insert(name).second) throw std::runtime_error("gauge '" + gauge + "' gives the name '" + name + "' twice");
          char line[256];
          if (n.element != nullptr) {
            size_t index = 0;
            while (index < order.size() && order[index] != n.element) ++index;
            if (index == order.size()) {
              throw std::runtime_error("gauge '" + gauge + "': '" + name + "' names an element it does not draw");
            }
            std::snprintf(line, sizeof line, "%s\telement\t%zu\t%s\n", gauge.c_str(), index + 1, name.c_str());
          } else {
            const auto it = areas.find(n.area);
            if (it == areas.end()) {
              throw std::runtime_error("gauge '" + gauge + "': '" + name + "' names a function no area of it calls");
            }
            if (it->second.size() != 1) {
              throw std::runtime_error("gauge '" + gauge + "': '" + name +
                                       "' names a function several areas call; give each its own");
            }
            const PIXBOX& b = it->second.front();
            std::snprintf(line, sizeof line, "%s\tarea\t%d %d %d %d\t%s\n", gauge.c_str(), b.x, b.y, b.w, b.h,
                          name.c_str());
          }
          out += line;
        }
      }
    }
    talvor::WriteWholeFile(argv[2], out.data(), out.size());
  } catch (const std::exception& e) {
    std::cerr << "talvor-gauge-names: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
