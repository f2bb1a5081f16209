// Writes the release's texts from the built module, so that they say what it
// holds: INSTALL.txt from INSTALL.txt.in (the gauges, their panel lines with
// default widths and heights, the values each reads and the commands each
// sends) and panel-snippet.cfg (a window with every gauge at its default
// size). The module is loaded and driven by a host of this program's own,
// which notes every value asked for and every event sent; @PROJECT_VERSION@
// is left for the package's build to fill in.
//
// Usage: talvor-gauge-sheet MODULE.so INSTALL.txt.in OUTDIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/files/output_file.h"
#include "emulator/load/module_loader.h"
#include "emulator/panel/elements.h"
#include "emulator/pictures/bmp.h"
#include "gauges/registry.h"
#include "host/catalogue.h"
#include "host/records.h"

namespace {

// One row of a host catalogue list: the number the module uses, the catalogue's name for it as
// text, and the words INSTALL.txt prints for it.
struct Word {
  uint32_t number;
  const char* name;
  const char* words;
};
// Each catalogue entry (name, number, words) becomes a Word with the number first, so kVarWords
// and kEventWords keep the order of the catalogue's own lists.
#define TALVOR_SHEET_WORD(name, number, words) {number, #name, words},
constexpr Word kVarWords[] = {TALVOR_HOST_VARS(TALVOR_SHEET_WORD)};
constexpr Word kEventWords[] = {TALVOR_HOST_EVENTS(TALVOR_SHEET_WORD)};
#undef TALVOR_SHEET_WORD
#define TALVOR_SHEET_ABOUT(header, art, about) about,
// One description per gauge, in registry order; main looks one up by the gauge's place in the
// module's linkage, so the two orders must agree.
constexpr const char* kAbout[] = {TALVOR_GAUGES(TALVOR_SHEET_ABOUT)};
#undef TALVOR_SHEET_ABOUT

// ---- The host: every value asked for, every event sent ------------------------

std::set<uint32_t>* g_reads = nullptr;
// These point at the sets of the Sheet that Drive is filling, and Drive sets them before it makes
// any gauge callback; anything the module asks for lands in the sets of the gauge being driven at
// that moment.
std::set<std::string>* g_named = nullptr;
std::set<uint32_t>* g_events = nullptr;
double g_value = 0.0;  // what every host variable reads in this round

// Records the variable's id and gives back g_value, so in one round every host variable reads the
// same 0 or 1.
void HOSTCALL SheetLookupVar(MODULE_VAR* var) {
  g_reads->insert(var->id);
  var->value = g_value;
}
// Notes the record's name only; the module is given a null var_ptr, so nothing stands behind the
// name.
void HOSTCALL SheetInitializeVarByName(MODULE_VAR* var, const char* name) {
  g_named->insert(name);
  var->var_ptr = nullptr;
}
// Only the event number is kept: the second argument is dropped, so one event sent with different
// parameters counts once.
void HOSTCALL SheetTriggerKeyEvent(uint32_t event, uint32_t) { g_events->insert(event); }

}  // namespace

// The module's sound call resolves against this program's own: nothing is played.
extern "C" __attribute__((visibility("default"))) int sndPlaySoundA(const char*, uint32_t) { return 1; }

namespace {

// The size comes first, then the three calls in the order HOST_PANELS declares them; main writes
// this table's address into the module's ImportTable before init.
HOST_PANELS g_panels = {sizeof(HOST_PANELS), SheetLookupVar, SheetInitializeVarByName, SheetTriggerKeyEvent};

// The host refreshes each source an element names, then calls its callback.
void RefreshSource(MODULE_VAR& source) {
  // An id of 0 marks an element with no source: it is neither looked up nor counted as a read.
  if (source.id != 0) SheetLookupVar(&source);
}

// Each element is cast by its kind. A string refreshes all of its sources and a slider refreshes
// both axes before their callbacks run; kinds not listed are neither refreshed nor called back.
void UpdateElement(ELEMENT_HEADER* e) {
  switch (e->kind) {
    case kElementIcon: {
      auto* icon = reinterpret_cast<ELEMENT_ICON*>(e);
      RefreshSource(icon->source);
      if (icon->callback != nullptr) icon->callback(e);
      break;
    }
    case kElementNeedle: {
      auto* needle = reinterpret_cast<ELEMENT_NEEDLE*>(e);
      RefreshSource(needle->source);
      if (needle->callback != nullptr) needle->callback(e);
      break;
    }
    case kElementString: {
      auto* text = reinterpret_cast<ELEMENT_STRING*>(e);
      for (MODULE_VAR& source : text->sources) RefreshSource(source);
      if (text->callback != nullptr) text->callback(e);
      break;
    }
    case kElementSlider: {
      auto* slider = reinterpret_cast<ELEMENT_SLIDER*>(e);
      RefreshSource(slider->source_x);
      RefreshSource(slider->source_y);
      if (slider->callback_x != nullptr) slider->callback_x(e);
      if (slider->callback_y != nullptr) slider->callback_y(e);
      break;
    }
    default:
      break;
  }
}

// One cycle stands for one frame: the three services in order, then every element in drawing
// order. After each click Drive runs 2 cycles, and 200 where displays must run out.
void Cycles(GAUGEHDR* g, const std::vector<ELEMENT_HEADER*>& order, int n) {
  for (int i = 0; i < n; ++i) {
    for (int32_t service : {kServicePreUpdate, kServicePostUpdate, kServicePreDraw}) g->callback(g, service, 0);
    for (ELEMENT_HEADER* e : order) UpdateElement(e);
  }
}

// What one driven gauge yields. width is the header's width_mm; face_w and face_h are the pixel
// size of the first bitmap in drawing order; first_bitmap to last_bitmap is the range of bitmap
// ids its elements use.
struct Sheet {
  std::string name;
  uint32_t width = 0;
  int face_w = 0, face_h = 0;
  uint32_t first_bitmap = 0, last_bitmap = 0;
  std::set<uint32_t> reads;
  std::set<std::string> named;
  std::set<uint32_t> events;
};

// Drives a gauge as a panel would: at rest, then each control used, with
// every host value off and then on, so that a control that sends one event
// or another by the state (NAV on, NAV off) is seen sending both.
Sheet Drive(GAUGEHDR* g, const talvor::ModuleFile& module) {
  // Cycles and Drive call the service callback without a check, so a gauge without one is refused
  // before anything runs.
  if (g->callback == nullptr) throw std::runtime_error("gauge '" + std::string(g->name) + "': every gauge has a service callback, the last argument of gauge::Gauge (one that does nothing will do): hosts call it at every service");
  Sheet s;
  s.name = g->name;
  s.width = g->width_mm;
  // From here until the next Drive, every value read and event sent is counted for this gauge.
  g_reads = &s.reads;
  g_named = &s.named;
  g_events = &s.events;
  const std::vector<ELEMENT_HEADER*> order = talvor::DrawingOrder(*g->elements, g->name);
  s.first_bitmap = order.front()->bitmap_id;
  s.last_bitmap = s.first_bitmap;
  // String elements draw no bitmap, so they are skipped. An icon covers one id per frame:
  // frame_count 3 at id 40 spans ids 40 to 42.
  for (const ELEMENT_HEADER* e : order) {
    if (e->kind == kElementString) continue;
    const uint32_t frames = e->kind == kElementIcon ? reinterpret_cast<const ELEMENT_ICON*>(e)->frame_count : 1;
    s.first_bitmap = std::min(s.first_bitmap, e->bitmap_id);
    s.last_bitmap = std::max(s.last_bitmap, e->bitmap_id + frames - 1);
  }
  const talvor::BitmapBytes face = module.ReadBitmap(order.front()->bitmap_id);
  // The face is read from the module itself; data that carries a BMP file header goes to
  // DecodeBmp, bare bitmap data to DecodeDib.
  const talvor::Raster r = face.has_file_header ? talvor::DecodeBmp(face.data.data(), face.data.size())
                                                : talvor::DecodeDib(face.data.data(), face.data.size());
  s.face_w = r.width;
  s.face_h = r.height;

  // Install and initialize services run once, in this order, before any update.
  for (int32_t service : {kServicePreInstall, kServicePostInstall, kServicePreInitialize, kServicePostInitialize}) {
    g->callback(g, service, 0);
  }
  // Two rounds: in the first every host variable reads 0, in the second 1.
  for (double value : {0.0, 1.0}) {
    g_value = value;
    Cycles(g, order, 200);  // past a power-up display test
    // Each control, and then every control in the state the first left:
    // a mode button, then the knob it gives a meaning to.
    std::vector<const MOUSERECT*> controls;
    // Child areas with a mouse function count as controls. A user area's data is a list of
    // MOUSE_ARG ended by an entry with id 0 and no callback; each entry is refreshed and called
    // once, so what those entries read is recorded too.
    for (const MOUSERECT* m = g->mouse_rects; m->type != kMouseEnd; ++m) {
      if (m->type == kMouseChild && m->function.mouse != nullptr) controls.push_back(m);
      if (m->type == kMouseUser && m->data != nullptr) {
        for (auto* arg = static_cast<MOUSE_ARG*>(m->data); arg->source.id != 0 || arg->callback != nullptr; ++arg) {
          RefreshSource(arg->source);
          if (arg->callback != nullptr) arg->callback(arg->source.value, arg->source.id, m->function.tooltip, &arg->source, g);
        }
      }
    }
    // A click lands at the middle of the area, relative to its box: for a 30 by 20 box, at 15,10,
    // with the area's own flags.
    const auto use = [&](const MOUSERECT* m) {
      PIXPOINT point{m->box.w / 2, m->box.h / 2};
      m->function.mouse(&point, m->flags);
      Cycles(g, order, 2);
    };
    // With n controls a round makes n + n*n clicks: each control once, then every control after
    // it. For 4 controls that is 20 clicks.
    for (const MOUSERECT* first : controls) {
      use(first);
      for (const MOUSERECT* then : controls) use(then);
      Cycles(g, order, 200);  // past whatever a control started (a test, a timer)
    }
    Cycles(g, order, 20);
  }
  // The kill service ends the gauge's run.
  for (int32_t service : {kServicePreKill}) g->callback(g, service, 0);
  return s;
}

// ---- Text -------------------------------------------------------------------------

const char* CountWord(size_t n) {
  // Words for 0 to 12; any larger count gets null here and CountText writes it in digits, so 13
  // becomes "13".
  static const char* kWords[] = {"no",    "one",  "two",   "three",  "four",  "five",   "six",
                                 "seven", "eight", "nine", "ten",    "eleven", "twelve"};
  return n < sizeof kWords / sizeof kWords[0] ? kWords[n] : nullptr;
}

std::string CountText(size_t n, bool capital) {
  std::string w = CountWord(n) != nullptr ? CountWord(n) : std::to_string(n);
  // Only the first letter changes: "seven" becomes "Seven". The string is never empty, because
  // both the words and to_string give at least one character.
  if (capital) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
  return w;
}

// `items` joined with "; " and wrapped at 76 columns, each line after the first
// indented to `indent`, the first starting after `head` padded to it.
std::string Wrapped(const std::string& head, size_t indent, const std::vector<std::string>& items) {
  std::string out = head;
  // The head is padded with blanks up to indent. A head longer than indent keeps its length, so
  // the column starts past indent and the first word is set off by a space.
  out.resize(std::max(head.size(), indent), ' ');
  size_t column = out.size();
  for (size_t i = 0; i < items.size(); ++i) {
    // Every item but the last gets a trailing ";", so the items "a" and "b" read "a; b".
    std::istringstream words(items[i] + (i + 1 < items.size() ? ";" : ""));
    std::string word;
    while (words >> word) {
      // A word at the start of a line is placed whatever its length, so one word longer than the
      // line runs past column 76 and is not broken.
      const bool line_start = column == indent;
      // At column 70 a 6-letter word needs 70 + 1 + 6 = 77 columns, more than 76, so it starts a
      // new indented line.
      if (!line_start && column + 1 + word.size() > 76) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
      } else if (!line_start) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
    }
  }
  return out + "\n";
}

// A straight scan: if a number occurs twice, the first row wins; null means the number is not in
// the table.
const Word* Find(const Word* table, size_t n, uint32_t number) {
  for (size_t i = 0; i < n; ++i) {
    if (table[i].number == number) return &table[i];
  }
  return nullptr;
}

template <size_t N>
std::vector<std::string> Described(const Word (&table)[N], const std::set<uint32_t>& numbers, const char* what,
                                   const std::string& gauge) {
  std::vector<std::string> out;
  // A std::set yields the numbers in ascending order, so each gauge's list is sorted by number. A
  // number the table lacks stops the whole run.
  for (uint32_t n : numbers) {
    const Word* w = Find(table, N, n);
    if (w == nullptr) {
      throw std::runtime_error("gauge '" + gauge + "' uses " + what + " " + std::to_string(n) +
                               ", which host/catalogue.h does not name: add it there, with its words");
    }
    out.push_back(std::string(w->words) + " (" + std::to_string(n) + ")");
  }
  return out;
}

std::string DefaultHeight(const Sheet& s) {
  // The height keeps the face's proportions. Width 60 with a 200 by 100 face gives exactly 30,
  // printed "30"; width 50 with a 300 by 200 face gives 33.33, printed "about 33".
  const double exact = static_cast<double>(s.width) * s.face_h / s.face_w;
  const long rounded = std::lround(exact);
  return exact == static_cast<double>(rounded) ? std::to_string(rounded) : "about " + std::to_string(rounded);
}


void Replace(std::string& text, const std::string& key, const std::string& value) {
  const std::string marker = "@" + key + "@";
  if (text.find(marker) == std::string::npos) throw std::runtime_error("INSTALL.txt.in has no " + marker);
  // Searching resumes after the text just inserted, so a value that contains the marker is not
  // replaced again. "@GAUGE_COUNT@" never matches inside "@GAUGE_COUNT_CAPITAL@", because the
  // closing @ differs.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

// Every gauge in rows across a window, tallest first, each at its default
// size, 20 units apart.
std::string Snippet(const std::vector<Sheet>& sheets) {
  constexpr int kGap = 20, kRowWidth = 1280;
  std::vector<const Sheet*> order;
  for (const Sheet& s : sheets) order.push_back(&s);
  // Gauges are sorted by default height, tallest first; stable_sort keeps registry order among
  // equal heights.
  std::stable_sort(order.begin(), order.end(), [](const Sheet* a, const Sheet* b) {
    return static_cast<double>(a->width) * a->face_h / a->face_w > static_cast<double>(b->width) * b->face_h / b->face_w;
  });
  std::string lines;
  int x = kGap, y = kGap, row_height = 0, width = 0, n = 0;
  for (const Sheet* s : order) {
    const int w = static_cast<int>(s->width);
    const int h = static_cast<int>(std::lround(static_cast<double>(s->width) * s->face_h / s->face_w));
    // A row breaks when the gauge and the gap after it would pass kRowWidth, unless the gauge is
    // the first in its row: at x = 1100, w = 200 gives 1320 > 1280, so a new row starts. A gauge
    // wider than the row gets a row to itself.
    if (x > kGap && x + w + kGap > kRowWidth) {
      x = kGap;
      y += row_height + kGap;
      row_height = 0;
    }
    char line[160];
    // Gauge numbers run from 00 in sorted order, not in registry order.
    std::snprintf(line, sizeof line, "gauge%02d=jovTalvor!%s, %d,%d\n", n++, s->name.c_str(), x, y);
    lines += line;
    x += w + kGap;
    // width is the rightmost edge including the gap after it; size_mm never goes below kRowWidth.
    width = std::max(width, x);
    row_height = std::max(row_height, h);
  }
  // The window's height is the last row's top, plus its tallest gauge, plus a gap.
  const int height = y + row_height + kGap;
  std::ostringstream out;
  out << "// Talvor Gauges: a panel window with all " << CountText(sheets.size(), false)
      << " gauges at their default sizes.\n"
         "// Paste it at the end of the aircraft's panel.cfg (see INSTALL.txt) and\n"
         "// replace NN, below and in the title line, with the number after the last\n"
         "// window that file has: with [Window00] to [Window05] there, 06. Leave no\n"
         "// gap: the simulator creates windows from Window00 upward and stops at the\n"
         "// first number missing, so a window after a gap never appears. Then name\n"
         "// the window under [Window Titles], with the same number, so that the\n"
         "// simulator's window menu lists it:\n"
         "//   WindowNN=Talvor Gauges\n"
         "\n"
         "[WindowNN]\n"
      << "size_mm=" << std::max(width, kRowWidth) << "," << height << "\n"
      << "position=7\nvisible=1\n"
      << lines;
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: talvor-gauge-sheet MODULE.so INSTALL.txt.in OUTDIR\n";
    return 2;
  }
  try {
    talvor::ModuleFile module(argv[1]);
    auto* import_table = static_cast<IMPORT_ENTRY*>(module.Symbol("ImportTable"));
    auto* linkage = static_cast<GAUGE_LINKAGE*>(module.Symbol("Linkage"));
    if (import_table == nullptr || linkage == nullptr) throw std::runtime_error(std::string(argv[1]) + ": not a gauge module");
    // The first import entry gets this program's host table before init and before any gauge is
    // driven.
    import_table[0].table = &g_panels;
    linkage->init();
    std::vector<Sheet> sheets;
    // LinkageGauge is called with rising indexes until it returns null, which ends the module's
    // gauge list.
    for (size_t i = 0; LinkageGauge(linkage, i) != nullptr; ++i) sheets.push_back(Drive(LinkageGauge(linkage, i), module));
    linkage->deinit();
    if (sheets.size() != gauge::kGaugeCount) {
      throw std::runtime_error(std::string(argv[1]) + " holds " + std::to_string(sheets.size()) +
                               " gauges, the registry " + std::to_string(gauge::kGaugeCount) + ": an old build?");
    }

    std::ifstream in(argv[2], std::ios::binary);
    if (!in) throw std::runtime_error(std::string(argv[2]) + ": cannot be read");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    size_t name_width = 0;
    for (const Sheet& s : sheets) name_width = std::max(name_width, s.name.size());
    // With a longest name of 10 characters, descriptions and lists start at column 14.
    const size_t column = name_width + 4;  // two to indent, two between
    std::string list, lines, reads, sends, spelt;
    std::vector<std::string> blanks;
    for (size_t i = 0; i < sheets.size(); ++i) {
      const Sheet& s = sheets[i];
      list += Wrapped("  " + s.name, column, {kAbout[i]});
      char line[160];
      std::snprintf(line, sizeof line, "gauge%02zu=jovTalvor!%s, x, y, %u", i, s.name.c_str(), s.width);
      std::string l = std::string("  ") + line;
      // The panel line is padded to at least name_width + 36 characters and always gets two blanks
      // before it, so the heights in parentheses line up.
      l.resize(std::max(l.size() + 2, name_width + 36), ' ');
      lines += l + "(" + DefaultHeight(s) + ")\n";
      std::vector<std::string> read = Described(kVarWords, s.reads, "host variable", s.name);
      // Records asked for by name follow the numbered variables in a gauge's list of values read.
      for (const std::string& named : s.named) read.push_back("the simulator's record \"" + named + "\"");
      if (!read.empty()) reads += Wrapped("  " + s.name, column, read);
      const std::vector<std::string> sent = Described(kEventWords, s.events, "event", s.name);
      if (!sent.empty()) sends += Wrapped("  " + s.name, column, sent);
      if (s.name.find(' ') != std::string::npos || s.name.find('_') != std::string::npos) {
        blanks.push_back("\"" + s.name + "\"");
      }
    }
    std::string blank_list;
    for (size_t i = 0; i < blanks.size(); ++i) {
      // Joins the quoted names as "a", "a and b" or "a, b and c".
      blank_list += (i == 0 ? "" : i + 1 == blanks.size() ? " and " : ", ") + blanks[i];
    }
    Replace(text, "GAUGE_COUNT", CountText(sheets.size(), false));
    Replace(text, "GAUGE_COUNT_CAPITAL", CountText(sheets.size(), true));
    Replace(text, "GAUGE_LIST", list);
    Replace(text, "GAUGE_LINES", lines);
    std::string note = std::string("one of the ") + CountText(sheets.size(), false) +
                       " names below, written exactly as shown: same capitals, same blanks";
    note += blank_list.empty() ? "." : " and underscores (as in " + blank_list + ").";
    Replace(text, "GAUGE_NAME_NOTE", Wrapped("  Gauge Name", 15, {note + " A name spelt otherwise is not found."}));
    Replace(text, "VALUES_READ", reads);
    Replace(text, "COMMANDS_SENT", sends);

    const std::string dir = argv[3];
    // The filled text keeps the name INSTALL.txt.in in OUTDIR, with @PROJECT_VERSION@ still in it.
    talvor::WriteWholeFile(dir + "/INSTALL.txt.in", text.data(), text.size());
    const std::string snippet = Snippet(sheets);
    talvor::WriteWholeFile(dir + "/panel-snippet.cfg", snippet.data(), snippet.size());
  } catch (const std::exception& e) {
    std::cerr << "talvor-gauge-sheet: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
