# What the Windows build (cross-built with cmake/mingw-w64.cmake) does
# otherwise than the Linux one; the top-level CMakeLists.txt builds the
# rooms there with their *_windows.cpp back ends.

# Windows' C runtime reads and writes "%zu" only through mingw-w64's own
# stdio, which this switches on.  GCC checks a printf-like format against
# Microsoft's older rules on this target whatever stdio is linked, so the
# format checks are the Linux builds' (same sources, same strings).
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
add_compile_options(-Wno-format -Wno-format-security)

# Every file binary: without it Windows' C library writes CR LF for LF and
# takes the byte 0x1A for the end of a file it reads.
link_libraries(${CMAKE_FIND_ROOT_PATH}/lib/binmode.o)

# windows_programs(PROGRAM...): the programs as Windows runs them, and the
# Windows build's own tests and tools.
#  - Each starts at wmain() (src/front/main_windows.cpp), which gives its
#    own main, built as utf8_main, the arguments in UTF-8 and binary
#    standard streams.
function(windows_programs)
  foreach(program ${ARGN})
    target_sources(${program} PRIVATE src/front/main_windows.cpp)
    target_compile_definitions(${program} PRIVATE main=utf8_main)
    target_link_options(${program} PRIVATE -municode)
  endforeach()

  # The installer's hand on the user's PATH (scripts/package-windows).
  add_executable(cityloc-path packaging/windows/path_entry.cpp)
  target_link_options(cityloc-path PRIVATE -municode)

  if(CITYLOC_TESTS)
    windows_tests()
  endif()
endfunction()

# The rooms' own tests as .exe files, run under wine (the toolchain's
# emulator), one test a program: one wine start each, not one a case.  The
# end-to-end tests run natively against these programs under wine
# (tests/CMakeLists.txt, CITYLOC_WINE_PROGRAMS).
if(CITYLOC_TESTS)
  enable_testing()
endif()
function(windows_tests)
  # GoogleTest from Debian's sources, built by the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(test keys_test line_edit_test key_event_test)
    windows_unit_test(${test} cityloc_term)
  endforeach()
  foreach(test text_test record_line_test visible_text_test)
    windows_unit_test(${test} cityloc_table)
  endforeach()

  # The console alone, for trying it under wine.
  add_executable(console_probe tests/windows/console_probe.cpp)
  target_link_libraries(console_probe PRIVATE cityloc_term)
endfunction()

function(windows_unit_test name library)
  add_executable(${name} tests/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${library} gtest gtest_main)
  target_include_directories(${name} PRIVATE tests/support)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
