# 32-bit x86 (i386) with Debian's cross compiler; tests run under qemu-i386.
set(TREVANO_CROSS_TRIPLET i686-linux-gnu)
set(TREVANO_CROSS_MULTIARCH i386-linux-gnu)
set(TREVANO_CROSS_PROCESSOR i686)
set(TREVANO_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
