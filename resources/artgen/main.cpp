// Writes every bitmap of the module as <dir>/<id in lower-case hex>.bmp. The
// Windows build binds them by number from that folder (cmake/win32.cmake).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "emulator/output_file.h"
#include "resources/artgen/art.h"

namespace {

std::string HexName(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", id);
  return buf;
}

// Whole or not at all, as every file this project writes.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  try {
    talvor::WriteWholeFile(path, bytes.data(), bytes.size());
    return true;
  } catch (const std::exception& e) {
    std::cerr << "talvor-artgen: " << e.what() << "\n";
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: talvor-artgen OUTDIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  art::Book book;
  art::DrawAutopilotArt(book);
  art::DrawPreselectorArt(book);
  art::DrawAirspeedArt(book);
  art::DrawClockArt(book);
  art::DrawControlsArt(book);
  art::DrawAudioArt(book);
  for (const art::Entry& e : book.entries()) {
    const std::string path = dir + "/" + HexName(e.id) + ".bmp";
    if (!WriteFile(path, art::EncodeBmp(e.image, e.depth))) return 1;
  }
  return 0;
}
