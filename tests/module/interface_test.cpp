// The module as any host sees it: loaded with dlopen, read through nothing
// but the records of host/records.h. Every record a host reads is checked
// here; what the gauges do with it is for their own tests.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "emulator/panel/elements.h"
#include "emulator/panel/session.h"
#include "gauges/autopilot/stec55_layout.h"
#include "gauges/registry.h"
#include "host/records.h"

namespace {

// The gauges of release 1.0, which panels in use name: a later module keeps
// each under its name, at its default width, with the same face. (How many
// gauges there are and in which order is the registry's, gauges/registry.h.)
struct ReleasedGauge {
  // Looked up by this name among Linkage's headers, not by position.
  const char* name;
  // The width that a panel line without one takes.
  uint32_t width_mm;
  // The bitmap id of the gauge's first element, its face.
  uint32_t face_bitmap;
};
const ReleasedGauge kReleased[] = {
    {"S_TEC55", 498, 0x1100},     {"jovAltPreselector", 249, 0x1200}, {"Airspeed", 306, 0x1300},
    {"Davtron 803", 205, 0x1500}, {"Throttle Lever", 89, 0x1600},     {"Mixture Lever", 60, 0x1605},
    {"Elevator Trim", 60, 0x1610}, {"GMA340", 500, 0x1700},           {"Spoiler", 78, 0x1800},
};
// Linkage is checked to hold exactly this many headers before its null.
constexpr size_t kGaugeCount = gauge::kGaugeCount;

// Far more than any record list holds: a walk that gets here has run off its list.
constexpr int kWalkLimit = 512;

// The host side: records what the module calls.
std::vector<std::pair<uint32_t, uint32_t>> g_events;
// Answers every variable lookup with 0.
void HOSTCALL TestLookupVar(MODULE_VAR* var) { var->value = 0.0; }
// Leaves every variable named this way unbound.
void HOSTCALL TestInitializeVarByName(MODULE_VAR* var, const char*) { var->var_ptr = nullptr; }
// Records each key event the module sends, in order, for the test to compare.
void HOSTCALL TestTriggerKeyEvent(uint32_t event, uint32_t value) { g_events.emplace_back(event, value); }
// The first field is the record's own size; the three functions follow in the order HOST_PANELS
// declares them.
HOST_PANELS g_panels = {sizeof(HOST_PANELS), TestLookupVar, TestInitializeVarByName, TestTriggerKeyEvent};

// Each test gets the module freshly opened with dlopen and closed afterwards. RTLD_NOW resolves
// every symbol at load, so an unresolved reference fails here rather than at its first call, and
// RTLD_LOCAL keeps the module's symbols out of later lookups.
class ModuleInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = talvor::Session::DefaultModulePath();
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A fatal failure in SetUp skips the test body, so the tests use import_table_ and linkage_
    // without checking them again.
    ASSERT_NE(handle_, nullptr) << dlerror();
    import_table_ = static_cast<IMPORT_ENTRY*>(dlsym(handle_, "ImportTable"));
    linkage_ = static_cast<GAUGE_LINKAGE*>(dlsym(handle_, "Linkage"));
    ASSERT_NE(import_table_, nullptr);
    ASSERT_NE(linkage_, nullptr);
    // g_events is global and outlives each test, so it is emptied before each one.
    g_events.clear();
  }
  void TearDown() override {
    // handle_ stays null when dlopen failed.
    if (handle_ != nullptr) dlclose(handle_);
  }

  // The headers up to the first null, at most one past the expected count.
  std::vector<GAUGEHDR*> Gauges() const {
    std::vector<GAUGEHDR*> out;
    // Letting i reach kGaugeCount reads one entry past the expected count. A list missing its null
    // then yields kGaugeCount + 1 headers, which the size checks report, while a longer list is
    // not walked further.
    for (size_t i = 0; i <= kGaugeCount && LinkageGauge(linkage_, i) != nullptr; ++i) {
      out.push_back(LinkageGauge(linkage_, i));
    }
    return out;
  }

  std::string path_;
  void* handle_ = nullptr;
  IMPORT_ENTRY* import_table_ = nullptr;
  GAUGE_LINKAGE* linkage_ = nullptr;
};

TEST_F(ModuleInterface, ImportTableIsTwoEntriesAndTakesTheHostTable) {
  // As shipped, the first entry has id 0x0F and an empty table for the host to fill, and the
  // second is the all-zero end.
  EXPECT_EQ(import_table_[0].id, 0x0Fu);
  EXPECT_EQ(import_table_[0].table, nullptr);
  EXPECT_EQ(import_table_[1].id, 0u);
  EXPECT_EQ(import_table_[1].table, nullptr);

  // Once the host has written its table there, the module calls through it:
  // a press of S_TEC55's HDG button reaches trigger_key_event.
  import_table_[0].table = &g_panels;
  // The child of the parent over the HDG button (children's boxes are
  // their parent's).
  const MOUSERECT* hdg_child = nullptr;
  // Walks the first header's list, taken to be S_TEC55's, up to its end entry. A parent whose box
  // equals the HDG button's is followed by its child, and the last such parent found wins.
  for (const MOUSERECT* m = linkage_->gauges[0]->mouse_rects; m->type != kMouseEnd; ++m) {
    const PIXBOX& b = m->box;
    const PIXBOX& want = stec55::kHdgButton;
    if (m->type == kMouseParent && b.x == want.x && b.y == want.y && b.w == want.w && b.h == want.h) hdg_child = m + 1;
  }
  ASSERT_NE(hdg_child, nullptr) << "no parent area over the HDG button";
  ASSERT_EQ(hdg_child->type, static_cast<uint32_t>(kMouseChild));
  // The child's box is its parent's, so (1, 1) lies inside it.
  PIXPOINT point{1, 1};
  // A left single click returns 0 and sends exactly one key event through the host's table.
  EXPECT_EQ(hdg_child->function.mouse(&point, kMouseLeftSingle), 0);
  EXPECT_EQ(g_events, (std::vector<std::pair<uint32_t, uint32_t>>{{65725u, 0u}}));
  EXPECT_EQ(import_table_[1].id, 0u);
  EXPECT_EQ(import_table_[1].table, nullptr);
  // dlclose need not unmap the module, so a table left in its data could still be set after the
  // next test's dlopen and fail the null check above.
  import_table_[0].table = nullptr;
}

TEST_F(ModuleInterface, LinkageHoldsTheRegistrysGaugesAndThenANull) {
  EXPECT_EQ(linkage_->module_id, 0x13u);
  EXPECT_EQ(linkage_->flags, 0u);
  EXPECT_EQ(linkage_->priority, 0u);
  EXPECT_EQ(linkage_->version, 0x800u);
  ASSERT_NE(linkage_->init, nullptr);
  ASSERT_NE(linkage_->deinit, nullptr);
  // init and deinit are run once, back to back; the test asks only that they return.
  linkage_->init();
  linkage_->deinit();

  const std::vector<GAUGEHDR*> gauges = Gauges();
  // Equal to the count means Gauges() met the null right after the last registry row.
  ASSERT_EQ(gauges.size(), kGaugeCount) << "Linkage holds one header a row of gauges/registry.h, then a null";
  std::set<std::string> names;
  for (const GAUGEHDR* g : gauges) {
    ASSERT_NE(g->name, nullptr);
    SCOPED_TRACE(g->name);
    EXPECT_NE(g->name[0], '\0');
    // insert returns false for a name already in the set.
    EXPECT_TRUE(names.insert(g->name).second) << "a panel line finds a gauge by its name: two gauges share it";
    // Gauge headers carry version 800 in decimal, while Linkage's version is 0x800.
    EXPECT_EQ(g->version, 800u);
    EXPECT_GT(g->width_mm, 0u) << "a panel line without a width takes this one";
    EXPECT_NE(g->mouse_rects, nullptr);
    EXPECT_NE(g->callback, nullptr) << "every gauge has a service callback, the last argument of gauge::Gauge (one that does nothing will do): hosts call it at every service";
    EXPECT_EQ(g->user_data, 0u);
    EXPECT_EQ(g->parameters, nullptr);
    EXPECT_EQ(g->flags, 0u);
  }
}

TEST_F(ModuleInterface, ReleasedGaugesKeepTheirNamesWidthsAndFaces) {
  const std::vector<GAUGEHDR*> gauges = Gauges();
  for (const ReleasedGauge& r : kReleased) {
    SCOPED_TRACE(r.name);
    // The search goes by name, so a released gauge may move within Linkage's order without failing
    // this test.
    const auto it = std::find_if(gauges.begin(), gauges.end(),
                                 [&](const GAUGEHDR* g) { return g->name != nullptr && std::string(g->name) == r.name; });
    ASSERT_NE(it, gauges.end()) << "panels in use name this gauge: keep it, under this name";
    EXPECT_EQ((*it)->width_mm, r.width_mm) << "panel lines without a width rely on the default";
    ASSERT_NE((*it)->elements, nullptr);
    ASSERT_NE(*(*it)->elements, nullptr);
    // The face is the first element reached through the header's elements pointer.
    EXPECT_EQ((**(*it)->elements).bitmap_id, r.face_bitmap) << std::hex;
  }
}

// Each gauge's bitmaps are numbered from its face's id up, below the next
// gauge's face: the end of a gauge's block (0x10000 for the last).
std::vector<uint32_t> BlockEnds(const std::vector<GAUGEHDR*>& gauges) {
  // For each gauge, the end is the lowest face id above its own, or 0x10000 if there is none. With
  // the faces 0x1600, 0x1605 and 0x1610 of kReleased, Throttle Lever's block runs from 0x1600 to
  // 0x1604 and ends at 0x1605. Because the comparison is strict, a face equal to another's bounds
  // neither gauge; the face set in ElementTreesAreWellFormed reports that case. The ends come back
  // in the order of gauges.
  std::vector<uint32_t> ends;
  for (const GAUGEHDR* g : gauges) {
    const uint32_t face = (*g->elements)->bitmap_id;
    uint32_t end = 0x10000;
    for (const GAUGEHDR* other : gauges) {
      const uint32_t next = (*other->elements)->bitmap_id;
      if (next > face && next < end) end = next;
    }
    ends.push_back(end);
  }
  return ends;
}

// Checks one element's fields as a host reads them.
void CheckElement(const GAUGEHDR& g, uint32_t face, uint32_t block_end, const ELEMENT_HEADER& e) {
  // Element kinds are numbered up to kElementSlider.
  EXPECT_LE(e.kind, static_cast<uint32_t>(kElementSlider));
  EXPECT_EQ(e.gauge, &g) << "an element names the gauge that owns it";
  EXPECT_EQ(e.previous_position.x, 0);
  EXPECT_EQ(e.previous_position.y, 0);
  EXPECT_EQ(e.previous_element, nullptr);
  EXPECT_EQ(e.special_flags, 0u);
  if (e.kind != kElementNeedle) {
    EXPECT_EQ(e.offset.x, 0);
    EXPECT_EQ(e.offset.y, 0);
  }
  // A non-icon element uses one bitmap; an icon's frames take consecutive ids from its bitmap_id.
  uint32_t frames = 1;
  if (e.kind == kElementString) {
    // String elements share kStringBitmapId and are exempt from the block rules.
    EXPECT_EQ(e.bitmap_id, kStringBitmapId);
  } else {
    if (e.kind == kElementIcon) {
      // An element whose kind is icon is read through ELEMENT_ICON for its frame fields.
      const auto& icon = reinterpret_cast<const ELEMENT_ICON&>(e);
      frames = icon.frame_count;
      EXPECT_GE(frames, 1u);
      EXPECT_EQ(icon.switch_type, 0u);
      EXPECT_EQ(icon.scale, 0.0);
      EXPECT_EQ(icon.offset, 0.0);
    }
    EXPECT_GE(e.bitmap_id, face) << std::hex << "bitmap 0x" << e.bitmap_id
                                 << ": a gauge numbers its bitmaps from its face's id (0x" << face << ") up";
    // The last frame's id must stay below the block end. An icon at 0x1600 with five frames ends
    // at 0x1604, under Throttle Lever's end of 0x1605, but a sixth frame would reach Mixture
    // Lever's face.
    EXPECT_LT(e.bitmap_id + frames - 1, block_end)
        << std::hex << "bitmap 0x" << e.bitmap_id + frames - 1 << " lies in the block of the gauge whose face is 0x"
        << block_end << ": pick a free block (gauges/README.md)";
  }
  if (e.failures != nullptr) {
    int n = 0;
    // The failure list ends at a zero key; kWalkLimit bounds the walk, so a list without its end
    // fails instead of reading on.
    while (n < kWalkLimit && e.failures[n].key != 0) {
      EXPECT_EQ(e.failures[n].reserved, 0u);
      ++n;
    }
    EXPECT_LT(n, kWalkLimit) << "failure list without its end record";
  }
}

TEST_F(ModuleInterface, ElementTreesAreWellFormed) {
  const std::vector<GAUGEHDR*> gauges = Gauges();
  ASSERT_EQ(gauges.size(), kGaugeCount);
  // Both pointers are checked for every gauge before BlockEnds dereferences them.
  for (const GAUGEHDR* g : gauges) {
    ASSERT_NE(g->elements, nullptr);
    ASSERT_NE(*g->elements, nullptr);
  }
  const std::vector<uint32_t> block_ends = BlockEnds(gauges);
  std::set<uint32_t> faces;
  for (size_t i = 0; i < kGaugeCount; ++i) {
    const GAUGEHDR& g = *gauges[i];
    SCOPED_TRACE(g.name);
    const ELEMENT_HEADER* root = *g.elements;
    EXPECT_EQ(root->kind, static_cast<uint32_t>(kElementStatic)) << "a face is a static element, drawn first";
    EXPECT_TRUE(faces.insert(root->bitmap_id).second) << std::hex << "face bitmap 0x" << root->bitmap_id
                                                      << " is another gauge's: pick a free block (gauges/README.md)";
    EXPECT_EQ(root->position.x, 0);
    EXPECT_EQ(root->position.y, 0);
    EXPECT_EQ(root->image_flags, 0x83u)
        << "a face is drawn with kImageBilinear | kImageErase | kImageTransparent (0x83), as hosts expect of it";

    // Depth first, as the host draws; the walk refuses a tree that loops.
    std::vector<ELEMENT_HEADER*> order;
    // DrawingOrder throws for a tree that loops, and the gauge's name is passed along for its
    // message.
    ASSERT_NO_THROW(order = talvor::DrawingOrder(*g.elements, g.name));
    // block_ends is indexed like gauges, so block_ends[i] is this gauge's end.
    for (const ELEMENT_HEADER* e : order) CheckElement(g, root->bitmap_id, block_ends[i], *e);
  }
}

// Shape of a mouse list: each entry's fields by type, parents balanced, and
// an end-of-list entry of its own. Returns the top-level parents' boxes and
// how many children each holds.
struct TopParent {
  PIXBOX box;
  int children = 0;
};

// depth counts the parents open at each entry. Only parents opened at depth 0 enter the result,
// and every child counts toward the latest of them, however deeply it is nested.
std::vector<TopParent> WalkMouseList(const MOUSERECT* list) {
  std::vector<TopParent> top;
  int depth = 0;
  int i = 0;
  for (; i < kWalkLimit; ++i) {
    const MOUSERECT& m = list[i];
    SCOPED_TRACE("mouse entry " + std::to_string(i + 1));
    EXPECT_LE(m.type, static_cast<uint32_t>(kMouseUser));
    // End entries carry no field but their type.
    if (m.type == kMouseEnd || m.type == kMouseEndParent) {
      EXPECT_EQ(m.cursor, kCursorNone);
      EXPECT_EQ(m.box.x | m.box.y | m.box.w | m.box.h, 0);
      EXPECT_EQ(m.help_id, 0u);
      EXPECT_EQ(m.flags, 0u);
      EXPECT_EQ(m.event_id, 0u);
      EXPECT_EQ(m.function.mouse, nullptr);
      EXPECT_EQ(m.data, nullptr);
    }
    if (m.type == kMouseEnd) {
      // An end reached inside an open parent is reported, but it still ends the walk.
      EXPECT_EQ(depth, 0) << "the list ends inside a parent";
      break;
    }
    if (m.type == kMouseParent) {
      EXPECT_EQ(m.cursor, kCursorNone);
      EXPECT_EQ(m.flags, 0u);
      EXPECT_EQ(m.event_id, 0u);
      EXPECT_EQ(m.function.mouse, nullptr);
      EXPECT_EQ(m.data, nullptr);
      if (depth == 0) top.push_back({m.box, 0});
      ++depth;
    } else if (m.type == kMouseEndParent) {
      EXPECT_GT(depth, 0) << "an end of parent with no parent open";
      --depth;
    } else if (m.type == kMouseChild) {
      EXPECT_GT(depth, 0) << "a child outside every parent";
      EXPECT_NE(m.function.mouse, nullptr);
      EXPECT_NE(m.flags, 0u);
      EXPECT_EQ(m.event_id, 0u);
      EXPECT_EQ(m.data, nullptr);
      // The emptiness test keeps a child that comes before any parent, already reported above,
      // from touching an empty list.
      if (!top.empty()) ++top.back().children;
    } else if (m.type == kMouseUser) {
      // A user entry's data is a list of MOUSE_ARG that ends with an entry whose source id is 0
      // and whose callback is null, walked under kWalkLimit.
      EXPECT_EQ(m.event_id, 1u);
      EXPECT_NE(m.function.tooltip, nullptr);
      const auto* args = static_cast<const MOUSE_ARG*>(m.data);
      EXPECT_NE(args, nullptr);
      int n = 0;
      while (args != nullptr && n < kWalkLimit && !(args[n].source.id == 0 && args[n].callback == nullptr)) ++n;
      EXPECT_LT(n, kWalkLimit) << "tooltip argument list without its end record";
    }
  }
  // i reaches kWalkLimit only when no end entry came first.
  EXPECT_LT(i, kWalkLimit) << "mouse list without its end-of-list entry";
  return top;
}

// At the top of a mouse list, either one parent with a zero box, which
// stands for the whole gauge, or parents with boxes of their own that do not
// overlap (the host gives a point to the first that holds it).
TEST_F(ModuleInterface, MouseListsAreWellFormedAndEachEndsWithItsOwnEntry) {
  const std::vector<GAUGEHDR*> gauges = Gauges();
  ASSERT_EQ(gauges.size(), kGaugeCount);
  for (const GAUGEHDR* g : gauges) {
    SCOPED_TRACE(g->name);
    const std::vector<TopParent> top = WalkMouseList(g->mouse_rects);
    ASSERT_FALSE(top.empty()) << "a mouse list holds at least one parent (gauge::Parent({0, 0, 0, 0}) for the whole gauge)";
    for (size_t a = 0; a < top.size(); ++a) {
      const PIXBOX& p = top[a].box;
      if ((p.x | p.y | p.w | p.h) == 0) {
        EXPECT_EQ(top.size(), 1u) << "a zero box is the whole gauge: the other top-level parents are never reached; "
                                     "put their areas inside it as children";
        continue;
      }
      for (size_t b = 0; b < a; ++b) {
        const PIXBOX& q = top[b].box;
        // Boxes are half-open, so two that only share an edge do not overlap: {0, 0, 10, 10} and
        // {10, 0, 5, 5} fail the second test, since 10 < 10 is false.
        const bool overlap = p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h;
        EXPECT_FALSE(overlap) << "top-level parents " << b + 1 << " and " << a + 1
                              << " overlap: the host gives the shared pixels to the first";
      }
    }
  }
}

TEST_F(ModuleInterface, EveryBitmapTheRecordsNameIsShipped) {
  // The bitmaps sit beside the module in a directory named after its stem: a module d/m.so keeps
  // them in d/m.bitmaps.
  const std::filesystem::path dir =
      std::filesystem::path(path_).parent_path() / (std::filesystem::path(path_).stem().string() + ".bitmaps");
  const std::vector<GAUGEHDR*> gauges = Gauges();
  ASSERT_EQ(gauges.size(), kGaugeCount);
  for (const GAUGEHDR* g : gauges) {
    SCOPED_TRACE(g->name);
    std::vector<ELEMENT_HEADER*> order;
    ASSERT_NO_THROW(order = talvor::DrawingOrder(*g->elements, g->name));
    for (const ELEMENT_HEADER* e : order) {
      if (e->kind != kElementString) {
        const uint32_t frames = e->kind == kElementIcon ? reinterpret_cast<const ELEMENT_ICON*>(e)->frame_count : 1;
        // Only the first 64 frames are checked, which bounds the work when a frame count is
        // corrupt.
        for (uint32_t f = 0; f < frames && f < 64; ++f) {
          char name[16];
          // File names are the id in lowercase hex without a prefix, so bitmap 0x1605 must ship as
          // 1605.bmp; eight hex digits and ".bmp" fit the sixteen bytes.
          std::snprintf(name, sizeof name, "%x.bmp", e->bitmap_id + f);
          EXPECT_TRUE(std::filesystem::is_regular_file(dir / name)) << (dir / name).string();
        }
      }
    }
  }
}

// The dynamic symbol table of an ELF shared object: the names it defines
// for others to bind to.
std::set<std::string> DefinedDynamicSymbols(const std::string& path, std::string* error) {
  // A file that cannot be opened reads as no bytes and fails the header check below.
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compares n against the bytes left after at, so a huge offset taken from the file cannot wrap
  // the sum past the check.
  auto fits = [&](size_t at, size_t n) { return at <= bytes.size() && n <= bytes.size() - at; };
  std::set<std::string> out;
  // Only a 64-bit ELF file is read; anything else sets error and returns an empty set.
  if (!fits(0, sizeof(Elf64_Ehdr)) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64) {
    *error = "not a 64-bit ELF file";
    return out;
  }
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    // Each header lies e_shentsize bytes after the one before, starting from e_shoff; one outside
    // the file ends the read with an error.
    const size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (!fits(at, sizeof(Elf64_Shdr))) {
      *error = "section header out of the file";
      return out;
    }
    std::memcpy(&sections[i], bytes.data() + at, sizeof(Elf64_Shdr));
  }
  for (const Elf64_Shdr& s : sections) {
    // sh_link of a dynamic symbol table names its string table; a link out of range skips the
    // table.
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[s.sh_link];
    for (size_t at = s.sh_offset; at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size; at += sizeof(Elf64_Sym)) {
      if (!fits(at, sizeof(Elf64_Sym))) break;
      Elf64_Sym sym;
      std::memcpy(&sym, bytes.data() + at, sizeof sym);
      const unsigned bind = ELF64_ST_BIND(sym.st_info);
      // Undefined symbols are what the object imports, and local ones bind to nothing outside it,
      // so both are left out.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) continue;
      const size_t name_at = strtab.sh_offset + sym.st_name;
      // A name offset outside the file skips the symbol; strnlen stops at the file's end when the
      // name has no terminator.
      if (!fits(name_at, 1)) continue;
      std::string name(bytes.data() + name_at, strnlen(bytes.data() + name_at, bytes.size() - name_at));
      // Marking non-data symbols this way makes them differ from the expected names, so an
      // exported function fails the check even when it has an expected name.
      if (ELF64_ST_TYPE(sym.st_info) != STT_OBJECT) name += " (not data)";
      out.insert(name);
    }
  }
  return out;
}

TEST_F(ModuleInterface, ExportsImportTableAndLinkageAlone) {
  std::string error;
  const std::set<std::string> symbols = DefinedDynamicSymbols(path_, &error);
  ASSERT_TRUE(error.empty()) << path_ << ": " << error;
  // Any further defined symbol, or either of the two exported as something other than data, makes
  // the sets differ.
  EXPECT_EQ(symbols, (std::set<std::string>{"ImportTable", "Linkage"}));
}

}  // namespace
