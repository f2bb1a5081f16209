// A whole file's bytes, read in one go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvor {

// False when the file cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out);

}  // namespace talvor
