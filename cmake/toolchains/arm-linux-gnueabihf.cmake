# 32-bit ARM with hard float (armhf) with Debian's cross compiler; tests run under qemu-arm.
set(TREVANO_CROSS_TRIPLET arm-linux-gnueabihf)
set(TREVANO_CROSS_MULTIARCH arm-linux-gnueabihf)
set(TREVANO_CROSS_PROCESSOR arm)
set(TREVANO_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
# The notes about a parameter-passing change in GCC 7.1 concern code built by older compilers,
# which nothing here links with.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
