// The Windows functions a module loaded by our own PE32 loader calls (the
// list in win_import_names.h), implemented on Linux.
#pragma once

#include "emulator/load/pe_runtime.h"

#if TALVOR_PE32_LOADER
#include <string>

namespace talvor {

// Our implementation of dll!function, null when this loader provides none.
void* ProvidedAddress(const std::string& dll, const std::string& function);

}  // namespace talvor
#endif
