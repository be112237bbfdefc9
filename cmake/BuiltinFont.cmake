# The window layer's built-in font: the PC 8 x 16 font of console-data (a
# build dependency) turned into a header at build time, so that the program
# needs no font package at run time.
set(TREVOX_FONT_PSF /usr/share/consolefonts/default8x16.psf.gz CACHE FILEPATH
    "The 8 x 16 PSF font built into the program (console-data's PC font)")
if(NOT EXISTS "${TREVOX_FONT_PSF}")
  message(FATAL_ERROR "${TREVOX_FONT_PSF} is missing: install console-data (tools/install-deps.sh)")
endif()
add_executable(trevox_fontgen tools/fontgen.cpp platform/pm/psf.cpp)
target_include_directories(trevox_fontgen PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(trevox_fontgen PRIVATE ${ZLIB_INCLUDE_DIRS})
target_link_libraries(trevox_fontgen PRIVATE ${CMAKE_DL_LIBS})
set(TREVOX_FONT_HEADER ${CMAKE_BINARY_DIR}/generated/platform/pm/pm_font_builtin.h)
add_custom_command(
  OUTPUT ${TREVOX_FONT_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/platform/pm
  COMMAND trevox_fontgen ${TREVOX_FONT_PSF} ${TREVOX_FONT_HEADER}
  DEPENDS trevox_fontgen ${TREVOX_FONT_PSF}
  COMMENT "Building the built-in font from ${TREVOX_FONT_PSF}"
  VERBATIM)
target_sources(trevox_platform PRIVATE ${TREVOX_FONT_HEADER})
target_include_directories(trevox_platform PRIVATE ${CMAKE_BINARY_DIR}/generated)
