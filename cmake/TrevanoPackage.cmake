# How other projects use trevano: the namespaced targets (the same names whether the project was
# installed and found with find_package, or added with add_subdirectory or FetchContent), the
# install rules with their CMake package and pkg-config files, the examples, and the tests of
# all that. Included at the end of the top-level CMakeLists.txt, once every target exists.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(TREVANO_INSTALL "Install the library, the virtual sled, their headers and package files"
       ${PROJECT_IS_TOP_LEVEL})
option(TREVANO_EXAMPLES "Build the example applications (examples/)" ${PROJECT_IS_TOP_LEVEL})

add_library(trevano::trevano ALIAS trevano)
add_library(trevano::sim ALIAS trevano_sim)
set_target_properties(trevano_sim PROPERTIES EXPORT_NAME sim)
add_library(trevano::devtools ALIAS trevano_devtools)
set_target_properties(trevano_devtools PROPERTIES EXPORT_NAME devtools)
# The public headers use concepts; a consumer's compiler must be in C++20 mode too.
target_compile_features(trevano PUBLIC cxx_std_20)

# The virtual sled's headers keep their in-tree include path ("sim/VirtualSled.h") under a
# directory of their own, so that installing them adds no top-level "sim" directory.
set(TREVANO_SIM_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/trevano-sim)
target_include_directories(trevano INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(trevano_sim INTERFACE $<INSTALL_INTERFACE:${TREVANO_SIM_INCLUDEDIR}>)
# The devtools' headers: include/trevano_devtools beside trevano's, and the capture reader's
# ("capture/CaptureReader.h") under a directory of their own, as the virtual sled's.
set(TREVANO_DEVTOOLS_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/trevano-devtools)
target_include_directories(trevano_devtools INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}> $<INSTALL_INTERFACE:${TREVANO_DEVTOOLS_INCLUDEDIR}>)

# As a subproject the program is built only when asked for by name.
if(TARGET trevano_cli AND NOT PROJECT_IS_TOP_LEVEL)
  set_target_properties(trevano_cli PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

if(TREVANO_INSTALL)
  set(TREVANO_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/trevano)

  install(TARGETS trevano trevano_devtools trevano_sim EXPORT trevanoTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # include/trevano_testing stays out: it is for the project's own test programs.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/trevano ${PROJECT_SOURCE_DIR}/include/trevano_devtools
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/src/capture/CaptureFormat.h
    ${PROJECT_SOURCE_DIR}/src/capture/CaptureReader.h ${PROJECT_SOURCE_DIR}/src/capture/Replay.h
    DESTINATION ${TREVANO_DEVTOOLS_INCLUDEDIR}/capture)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/ DESTINATION ${TREVANO_SIM_INCLUDEDIR}/sim
    FILES_MATCHING PATTERN "*.h")
  if(TARGET trevano_cli AND PROJECT_IS_TOP_LEVEL)
    install(TARGETS trevano_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  # The capture dissector, which the package files name (trevano_DISSECTOR, pkg-config's
  # `dissector`), and the docs that explain it and the rest.
  set(TREVANO_DATADIR ${CMAKE_INSTALL_DATADIR}/trevano)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/trevano.lua DESTINATION ${TREVANO_DATADIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  install(EXPORT trevanoTargets NAMESPACE trevano:: DESTINATION ${TREVANO_CMAKEDIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/trevanoConfig.cmake.in
    ${PROJECT_BINARY_DIR}/trevanoConfig.cmake INSTALL_DESTINATION ${TREVANO_CMAKEDIR}
    PATH_VARS TREVANO_DATADIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/trevanoConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/trevanoConfig.cmake
    ${PROJECT_BINARY_DIR}/trevanoConfigVersion.cmake DESTINATION ${TREVANO_CMAKEDIR})

  # The .pc files find the prefix from their own place, so an installed tree may be moved (and
  # `cmake --install --prefix` may differ from the configured prefix).
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(TREVANO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(TREVANO_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(TREVANO_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
    set(TREVANO_PC_DATADIR "${CMAKE_INSTALL_FULL_DATADIR}/trevano")
  else()
    file(RELATIVE_PATH up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" up "${up}")
    set(TREVANO_PC_PREFIX "\${pcfiledir}/${up}")
    set(TREVANO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(TREVANO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
    set(TREVANO_PC_DATADIR "\${prefix}/${TREVANO_DATADIR}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/trevano.pc.in ${PROJECT_BINARY_DIR}/trevano.pc @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/trevano-sim.pc.in ${PROJECT_BINARY_DIR}/trevano-sim.pc
    @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/trevano-devtools.pc.in
    ${PROJECT_BINARY_DIR}/trevano-devtools.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/trevano.pc ${PROJECT_BINARY_DIR}/trevano-sim.pc
    ${PROJECT_BINARY_DIR}/trevano-devtools.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

if(TREVANO_EXAMPLES AND NOT TREVANO_FUZZ)
  add_subdirectory(${PROJECT_SOURCE_DIR}/examples ${PROJECT_BINARY_DIR}/examples)
  foreach(example scanner battery-monitor firmware-upgrade)
    target_compile_options(${example} PRIVATE ${TREVANO_WARNINGS})
  endforeach()
endif()

if(TREVANO_TESTS AND NOT TREVANO_FUZZ)
  # The examples in process, on the virtual clock (under the emulator in a cross build).
  if(TREVANO_EXAMPLES)
    add_dependencies(trevano_tests scanner battery-monitor firmware-upgrade)
    add_test(NAME Example.scanner COMMAND scanner)
    add_test(NAME Example.battery-monitor COMMAND battery-monitor)
    add_test(NAME Example.firmware-upgrade
      COMMAND firmware-upgrade ${PROJECT_SOURCE_DIR}/tests/fixtures/firmware/image-lf.txt)
    set_tests_properties(Example.scanner Example.battery-monitor Example.firmware-upgrade
      PROPERTIES LABELS example TIMEOUT 60)
    # Over the socket link, against `trevano sled` (tests/integration/examples_over_link.cpp):
    # the test program finds the examples here, in whatever build directory.
    if(TARGET test_integration)
      # On the one source that uses them, so the other objects stay the same in every clone.
      set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/integration/examples_over_link.cpp
        APPEND PROPERTY COMPILE_DEFINITIONS
        TREVANO_EXAMPLE_SCANNER="$<TARGET_FILE:scanner>"
        TREVANO_EXAMPLE_BATTERY_MONITOR="$<TARGET_FILE:battery-monitor>"
        TREVANO_EXAMPLE_FIRMWARE_UPGRADE="$<TARGET_FILE:firmware-upgrade>")
      add_dependencies(test_integration scanner battery-monitor firmware-upgrade)
    endif()
  endif()

  # Other projects build against the installed package, through pkg-config, with
  # add_subdirectory and with FetchContent; a cross build's consumers are cross-compiled with its
  # toolchain file and run under its emulator. Not in the sanitizer builds, whose archives need
  # the sanitizer at the consumer's link too. All the compiling is done at build time, through the
  # same compiler launcher (the cache), so that each test only runs what was built.
  if(TREVANO_INSTALL AND NOT TREVANO_SANITIZE AND NOT TREVANO_TSAN)
    set(consumer_script ${PROJECT_SOURCE_DIR}/tests/consumer/run)
    set(consumer_dir ${PROJECT_BINARY_DIR}/consumer-test)
    set(cross)
    set(emulator)
    if(CMAKE_CROSSCOMPILING)
      set(cross ${CMAKE_TOOLCHAIN_FILE} ${CMAKE_LIBRARY_ARCHITECTURE})
      set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    # What is installed or built into the consumers besides the targets below.
    file(GLOB_RECURSE consumer_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/consumer/*
      ${PROJECT_SOURCE_DIR}/examples/* ${PROJECT_SOURCE_DIR}/include/trevano/*
      ${PROJECT_SOURCE_DIR}/include/trevano_devtools/* ${PROJECT_SOURCE_DIR}/src/capture/*.h
      ${PROJECT_SOURCE_DIR}/sim/*.h ${PROJECT_SOURCE_DIR}/docs/* ${PROJECT_SOURCE_DIR}/tools/trevano.lua)
    set(consumer_programs trevano trevano_devtools trevano_sim)
    if(TARGET trevano_cli)
      list(APPEND consumer_programs trevano_cli)
    endif()
    add_custom_command(OUTPUT ${consumer_dir}/built
      COMMAND bash ${consumer_script} build ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
        ${consumer_dir} ${CMAKE_CXX_COMPILER} ${CMAKE_GENERATOR} "${CMAKE_CXX_COMPILER_LAUNCHER}"
        ${cross}
      DEPENDS ${consumer_programs} ${consumer_inputs} ${PROJECT_SOURCE_DIR}/CMakeLists.txt
        ${CMAKE_CURRENT_LIST_FILE} ${PROJECT_BINARY_DIR}/trevanoConfig.cmake
        ${PROJECT_BINARY_DIR}/trevanoConfigVersion.cmake ${PROJECT_BINARY_DIR}/trevano.pc
        ${PROJECT_BINARY_DIR}/trevano-sim.pc ${PROJECT_BINARY_DIR}/trevano-devtools.pc
      COMMENT "Building the consumers of the package and of the source tree (tests/consumer/run)"
      VERBATIM)
    add_custom_target(trevano_consumers DEPENDS ${consumer_dir}/built)
    add_dependencies(trevano_tests trevano_consumers)

    # The tests read only what trevano_consumers made, which nothing builds while they run.
    # A cross build checks the installed package with its toolchain; how another project takes
    # the source tree does not depend on the architecture, and would build the library twice
    # more, so the native build alone checks it.
    set(consumer_tests package pkgconfig examples)
    if(NOT CMAKE_CROSSCOMPILING)
      list(APPEND consumer_tests subdirectory fetchcontent)
    endif()
    if(NOT CMAKE_CROSSCOMPILING AND TARGET trevano_cli)
      list(APPEND consumer_tests examplesOverLink)
    endif()
    foreach(way ${consumer_tests})
      add_test(NAME Consumer.${way}
        COMMAND bash ${consumer_script} check ${way} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
          ${consumer_dir} ${emulator})
    endforeach()
    list(TRANSFORM consumer_tests PREPEND Consumer.)
    set_tests_properties(${consumer_tests} PROPERTIES LABELS consumer TIMEOUT 60)
    if(TEST Consumer.examplesOverLink)
      set_tests_properties(Consumer.examplesOverLink PROPERTIES LABELS "consumer;realtime")
    endif()
  endif()

  # What scripts/bootstrap does without root, against fake system commands.
  add_test(NAME Setup.bootstrap
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/setup/bootstrap-test ${PROJECT_SOURCE_DIR})
  set_tests_properties(Setup.bootstrap PROPERTIES LABELS setup TIMEOUT 60)
endif()
