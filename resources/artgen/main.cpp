// Writes every bitmap of the module as <dir>/<id in lower-case hex>.bmp. The
// Windows build binds them by number from that folder (cmake/win32.cmake).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "emulator/files/output_file.h"
#include "resources/artgen/art.h"

namespace {

std::string HexName(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", id);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: talvor-artgen OUTDIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  try {
    art::Book book;
    art::DrawAllArt(book);
    // Each file whole or not at all, as every file this project writes.
    for (const art::Entry& e : book.entries()) {
      const std::vector<uint8_t> bytes = art::EncodeBmp(e.image, e.depth);
      talvor::WriteWholeFile(dir + "/" + HexName(e.id) + ".bmp", bytes.data(), bytes.size());
    }
  } catch (const std::exception& e) {
    std::cerr << "talvor-artgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
