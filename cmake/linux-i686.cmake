# 32-bit x86 Linux with the build machine's own compiler (Debian g++-multilib
# and the :i386 development packages of scripts/deps.sh linux32). Its programs
# run through qemu-i386: this machine kind's kernel starts no 32-bit program.
# SSE arithmetic, as the Windows module's, so that both compute alike; the
# stack is realigned on entry, since the Windows module calls the host with a
# stack aligned to 4 bytes only.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# pkg-config answers with the :i386 packages.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(TALVOR_QEMU_I386 qemu-i386)
if(NOT TALVOR_QEMU_I386)
  message(FATAL_ERROR "linux32: qemu-i386 not found (scripts/deps.sh linux32 installs qemu-user)")
endif()
# Tests, test discovery and the build's own generators run through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVOR_QEMU_I386})
