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
