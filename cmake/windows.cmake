# The Windows build (cross-built with cmake/mingw-w64.cmake): the rooms that
# need nothing of the operating system, and their own tests, run as .exe
# files under wine.  The rooms that reach the system join as their Windows
# back ends do.

# Windows' C runtime reads and writes "%zu" only through mingw-w64's own
# stdio, which this switches on.  GCC checks a printf-like format against
# Microsoft's older rules on this target whatever stdio is linked, so the
# format checks are the Linux builds' (same sources, same strings).
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
add_compile_options(-Wno-format -Wno-format-security)

# Every file and stream binary: without it Windows' C library writes CR LF
# for LF and takes the byte 0x1A for the end of a file it reads.
link_libraries(${CMAKE_FIND_ROOT_PATH}/lib/binmode.o)

add_library(cityloc_base INTERFACE)
target_include_directories(cityloc_base INTERFACE src/base)

# The terminal room: the key decoder, the console's key events, the line
# editor and the console, on Windows' console.
add_library(cityloc_term STATIC
  src/term/keys.cpp
  src/term/key_event.cpp
  src/term/line_edit.cpp
  src/term/console.cpp
  src/term/console_input.cpp
  src/term/console_output.cpp
  src/term/terminal_windows.cpp
)
target_include_directories(cityloc_term PUBLIC src/term/include)
target_link_libraries(cityloc_term PUBLIC cityloc_base)

add_library(cityloc_replace STATIC src/replace/replace_file_windows.cpp)
target_include_directories(cityloc_replace PUBLIC src/replace)

add_library(cityloc_table STATIC
  src/table/city_table.cpp
  src/table/record_line.cpp
  src/table/record_text.cpp
  src/table/record_check.cpp
)
target_include_directories(cityloc_table PUBLIC src/table)
target_link_libraries(cityloc_table PUBLIC cityloc_base cityloc_replace)
# The data file is still read with open(): its flags that Windows lacks.
target_compile_options(cityloc_table PRIVATE
  -include ${PROJECT_SOURCE_DIR}/cmake/windows_posix_open.h)

add_library(cityloc_front STATIC src/front/front_end.cpp)
target_include_directories(cityloc_front PUBLIC src/front)

add_library(cityloc_editor STATIC
  src/editor/editor.cpp
  src/editor/record_commands.cpp
)
target_include_directories(cityloc_editor PUBLIC src/editor)
target_link_libraries(cityloc_editor PUBLIC cityloc_table cityloc_term)

add_executable(cityloc src/cityloc.cpp)
target_link_libraries(cityloc PRIVATE cityloc_editor cityloc_front)

# The data file as text, and as a map.  Their own files are still read
# with open() and opendir(): the flags that Windows lacks.
add_executable(cityloc-dump src/tools/cityloc_dump.cpp src/tools/file_extent.cpp
  src/tools/text_lines.cpp)
target_link_libraries(cityloc-dump PRIVATE cityloc_table cityloc_front)
add_executable(cityloc-map src/tools/cityloc_map.cpp src/tools/map_labels.cpp
  src/tools/map_image.cpp src/tools/map_page.cpp)
target_link_libraries(cityloc-map PRIVATE cityloc_table cityloc_front)
foreach(program cityloc-dump cityloc-map)
  target_compile_options(${program} PRIVATE
    -include ${PROJECT_SOURCE_DIR}/cmake/windows_posix_open.h)
endforeach()

# Each program starts at wmain() (src/front/main_windows.cpp), which gives
# its own main, built as utf8_main, the arguments in UTF-8 and binary
# standard streams.
foreach(program cityloc cityloc-dump cityloc-map)
  target_sources(${program} PRIVATE src/front/main_windows.cpp)
  target_compile_definitions(${program} PRIVATE main=utf8_main)
  target_link_options(${program} PRIVATE -municode)
endforeach()

if(CITYLOC_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, built by the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # windows_unit_test(NAME LIBRARY): tests/NAME.cpp against LIBRARY, run
  # whole as one test (one wine start a program, not one a case).
  function(windows_unit_test name library)
    add_executable(${name} tests/${name}.cpp)
    target_link_libraries(${name} PRIVATE ${library} gtest gtest_main)
    target_include_directories(${name} PRIVATE tests/support)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  endfunction()

  windows_unit_test(keys_test cityloc_term)
  windows_unit_test(line_edit_test cityloc_term)
  windows_unit_test(key_event_test cityloc_term)
endif()

if(CITYLOC_TESTS)
  # The console on Windows' console, for the screen tests under wine.
  add_executable(console_probe tests/windows/console_probe.cpp)
  target_link_libraries(console_probe PRIVATE cityloc_term)
endif()

# The installer's hand on the user's PATH (scripts/package-windows).
add_executable(cityloc-path packaging/windows/path_entry.cpp)
target_link_options(cityloc-path PRIVATE -municode)
