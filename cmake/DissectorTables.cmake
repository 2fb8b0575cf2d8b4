# The generator of the dissector's tables (scripts/dissector-tables), and the check that
# tools/trevano.lua still holds the tables that the library's lists give.
add_executable(dissector_tables ${PROJECT_SOURCE_DIR}/scripts/dissector-tables.cpp)
target_compile_options(dissector_tables PRIVATE ${TREVANO_WARNINGS})
target_link_libraries(dissector_tables PRIVATE trevano)
add_dependencies(trevano_tests dissector_tables)
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME DissectorTables.AreCurrent
    COMMAND dissector_tables --check ${PROJECT_SOURCE_DIR}/tools/trevano.lua)
endif()
