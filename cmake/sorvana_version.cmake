# The program's version: the project version, written into a generated header that the
# programs, the About dialog and the package all take it from.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${CMAKE_BINARY_DIR}/generated/sorvana_version.h @ONLY)
add_library(sorvana_version INTERFACE)
target_include_directories(sorvana_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
