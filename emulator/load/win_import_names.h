// The Windows functions the loader of 32-bit x86 Linux provides to a module:
// exactly what jovTalvor.gau imports (its C runtime's start-up and shutdown,
// its heap, error reports and the sound call). The reader checks an image's
// imports against this list on every platform; win_imports.cpp implements it.
#pragma once

#define TALVOR_PE32_IMPORTS(X)                 \
  X("KERNEL32.dll", DeleteCriticalSection)     \
  X("KERNEL32.dll", EnterCriticalSection)      \
  X("KERNEL32.dll", FreeLibrary)               \
  X("KERNEL32.dll", GetLastError)              \
  X("KERNEL32.dll", GetModuleHandleA)          \
  X("KERNEL32.dll", GetProcAddress)            \
  X("KERNEL32.dll", InitializeCriticalSection) \
  X("KERNEL32.dll", LeaveCriticalSection)      \
  X("KERNEL32.dll", LoadLibraryA)              \
  X("KERNEL32.dll", Sleep)                     \
  X("KERNEL32.dll", TlsGetValue)               \
  X("KERNEL32.dll", VirtualProtect)            \
  X("KERNEL32.dll", VirtualQuery)              \
  X("msvcrt.dll", _amsg_exit)                  \
  X("msvcrt.dll", _initterm)                   \
  X("msvcrt.dll", _iob)                        \
  X("msvcrt.dll", _lock)                       \
  X("msvcrt.dll", _unlock)                     \
  X("msvcrt.dll", abort)                       \
  X("msvcrt.dll", calloc)                      \
  X("msvcrt.dll", free)                        \
  X("msvcrt.dll", fwrite)                      \
  X("msvcrt.dll", realloc)                     \
  X("msvcrt.dll", strlen)                      \
  X("msvcrt.dll", strncmp)                     \
  X("msvcrt.dll", vfprintf)                    \
  X("WINMM.dll", sndPlaySoundA)
