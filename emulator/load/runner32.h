// Where a 64-bit program finds what runs a Windows module here: the 32-bit
// build of talvor-panel (preset linux32) and qemu-i386 to start it, since
// the build machines' kernels start no 32-bit program themselves.
#pragma once

#include <string>

namespace talvor {

struct Runner32 {
  std::string qemu;     // qemu-i386: $TALVOR_QEMU_I386, else the PATH's
  std::string program;  // the 32-bit talvor-panel: $TALVOR_PANEL32, else the built one
  std::string missing;  // "" when both are there; else what is missing and how to get it
};

// Looks both up; `missing` says which is not there, starting ", " so that it
// follows the caller's reason for needing them.
Runner32 FindRunner32();

}  // namespace talvor
