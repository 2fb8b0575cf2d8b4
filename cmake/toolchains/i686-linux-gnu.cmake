# 32-bit x86 (i386) with Debian's cross compiler; tests run under qemu-i386.
set(TREVANO_CROSS_TRIPLET i686-linux-gnu)
set(TREVANO_CROSS_MULTIARCH i386-linux-gnu)
set(TREVANO_CROSS_PROCESSOR i686)
set(TREVANO_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
# SSE arithmetic instead of the x87 unit's 80-bit registers, so that single- and double-precision
# results round exactly as on the other architectures (the PM packets' bytes among them).
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
