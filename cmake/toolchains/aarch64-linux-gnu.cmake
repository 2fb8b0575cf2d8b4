# 64-bit ARM (arm64) with Debian's cross compiler; tests run under qemu-aarch64.
set(TREVANO_CROSS_TRIPLET aarch64-linux-gnu)
set(TREVANO_CROSS_MULTIARCH aarch64-linux-gnu)
set(TREVANO_CROSS_PROCESSOR aarch64)
set(TREVANO_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
