// Small helpers on paths and names that several parts of the emulator share.
#pragma once

#include <string>

namespace talvor {

// The folder part of a path ("." when it has none); '/' and '\' both separate.
std::string DirOf(const std::string& path);
// True when path names a regular file.
bool FileExists(const std::string& path);
// ASCII lower case, for names compared without regard to case.
std::string Lower(std::string s);

}  // namespace talvor
