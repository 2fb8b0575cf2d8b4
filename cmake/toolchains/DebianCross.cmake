# Shared part of the cross toolchain files. The including file sets TREVANO_CROSS_TRIPLET (the
# compiler's prefix), TREVANO_CROSS_MULTIARCH (Debian's library directory name) and
# TREVANO_CROSS_QEMU (the qemu-user program for the instruction set), then includes this.
#
# Debian's cross compilers find their C and C++ runtime under /usr/<triplet>; every other library
# the build links (GoogleTest, OpenSSL, ...) comes from Debian's multiarch packages, installed as
# name:<arch> into /usr/lib/<multiarch> with headers in /usr/include. scripts/bootstrap installs
# both.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TREVANO_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${TREVANO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TREVANO_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TREVANO_CROSS_MULTIARCH})

# Programs (and the emulator) are the build machine's; libraries, headers and packages are
# searched where Debian puts the target's, never in the build machine's own library directory.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
# pkg-config would otherwise hand find modules the build machine's library directory.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TREVANO_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# Test programs, and the test listing done at build time, run under qemu-user. -L makes the
# programs use the cross compiler's dynamic loader; the library path makes that loader take the C
# and C++ runtime from beside it, the versions the programs were linked against, before anything
# the build machine's loader cache lists (such as its own 32-bit x86 libraries in /lib32), and
# then the multiarch libraries.
find_program(TREVANO_CROSS_EMULATOR ${TREVANO_CROSS_QEMU} NO_CACHE)
if(NOT TREVANO_CROSS_EMULATOR)
  message(FATAL_ERROR "${TREVANO_CROSS_QEMU} not found: install qemu-user (scripts/bootstrap does)")
endif()
# Cached, so that scripts (scripts/run-whole) find it in the build directory.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${TREVANO_CROSS_EMULATOR} -L /usr/${TREVANO_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${TREVANO_CROSS_TRIPLET}/lib:/usr/lib/${TREVANO_CROSS_MULTIARCH}
    CACHE STRING "Runs the target's programs on the build machine" FORCE)
