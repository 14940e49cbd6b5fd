# Helpers that keep each folder's CMakeLists.txt to one or two lines.
# Every folder with its own CMakeLists.txt is picked up by kelvane_add_subdirectories,
# so a new component or test folder needs no edit anywhere else.

set(KELVANE_WARNINGS -Wall -Wextra)
set(KELVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

function(kelvane_apply_flags target)
  target_compile_options(${target} PRIVATE ${KELVANE_WARNINGS})
  if(KELVANE_SANITIZE)
    target_compile_options(${target} PRIVATE ${KELVANE_SANITIZER_FLAGS})
    target_link_options(${target} PUBLIC ${KELVANE_SANITIZER_FLAGS})
  endif()
  if(KELVANE_FUZZ)
    # Coverage for libFuzzer and the same sanitizers as the harnesses; the fuzzer runtime
    # itself is linked only into the harnesses (tests/fuzz).
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${KELVANE_SANITIZER_FLAGS})
    target_link_options(${target} PUBLIC ${KELVANE_SANITIZER_FLAGS})
    # qpdf 11's JSON.hh does not compile as C++20 with clang 14 (a vector of a still
    # incomplete type in a defaulted virtual destructor): files that include qpdf build as C++17.
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} qpdf REGEX "#include <qpdf/" LIMIT_COUNT 1)
      if(qpdf)
        set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-std=c++17;-Wno-c++20-extensions")
      endif()
    endforeach()
  endif()
endfunction()

# Libraries of test fixtures and helpers (below tests/) are test code too.
function(kelvane_test_code name)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^tests/")
    target_compile_options(${name} PRIVATE ${KELVANE_TEST_CODE_FLAGS})
  endif()
endfunction()

# The kind of library a folder of ours gives. The sanitizer tree links shared ones: each of its
# dozens of instrumented test programs would otherwise carry its own copy of every library it
# uses, which made that tree twice the size of the rest and its links the longest steps. Test
# helpers (below tests/) stay static, since they carry GoogleTest, which must exist once.
function(kelvane_library_type out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(KELVANE_SANITIZE AND NOT rel MATCHES "^(tests|bench)/")
    set(${out} SHARED PARENT_SCOPE)
  else()
    set(${out} STATIC PARENT_SCOPE)
  endif()
endfunction()

# kelvane_library(<name> [DEPS <targets...>]): a library (kelvane_library_type) from the .cpp
# files of the current folder. Headers are included as "<Top>/<folder>/<File>.h".
function(kelvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder with headers only (or none yet) still gives a target others can name.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  kelvane_library_type(type)
  add_library(${name} ${type} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kelvane_apply_flags(${name})
  kelvane_test_code(${name})
endfunction()

# kelvane_gui_library(<name> [DEPS <targets...>]): a GUI library (Kelvane/ui, <area>/ui) from the
# .cpp and .h files of the current folder, with Qt's meta-object compiler on. Qt's keywords are
# off, because the core's Signal has an emit(): use Q_SIGNALS, Q_SLOTS and Q_EMIT.
function(kelvane_gui_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  kelvane_library_type(type)
  add_library(${name} ${type} ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
  kelvane_apply_flags(${name})
  kelvane_test_code(${name})
endfunction()

# Test code of an optimised build is compiled lightly and without debug information, and its
# programs link without any: debug information is nine tenths of each program, dozens of
# programs link the same libraries, and the sanitizer build (with its line tables) is the one
# that traces faults. The libraries under test keep the build type's optimisation; -O1 halves
# the compile time of a test file against -O2 -g.
set(KELVANE_TEST_CODE_FLAGS "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1;-g0>")
function(kelvane_slim_test name)
  target_compile_options(${name} PRIVATE ${KELVANE_TEST_CODE_FLAGS})
  target_link_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:LINKER:--strip-debug>)
endfunction()

# kelvane_gui_test(<name> [DEPS <targets...>]): like kelvane_test, with a main that creates a
# QApplication on the offscreen platform, so widget tests need no display.
function(kelvane_gui_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvane_guitestmain kelvane_testsupport GTest::gtest GTest::gmock
                        Qt6::Widgets Qt6::Test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kelvane_apply_flags(${name})
  kelvane_slim_test(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "KELVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# kelvane_test(<name> [DEPS <targets...>]): one GoogleTest executable from the .cpp files
# of the current folder, each test case registered with CTest.
function(kelvane_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvane_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kelvane_apply_flags(${name})
  kelvane_slim_test(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "KELVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# kelvane_bench(<name> [DEPS <targets...>]): one Google Benchmark executable (not a test).
function(kelvane_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  kelvane_apply_flags(${name})
endfunction()

# Adds every folder below <dir> that has a CMakeLists.txt, parents before children.
function(kelvane_add_subdirectories dir)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(folder ${list_file} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
    add_subdirectory(${folder} ${PROJECT_BINARY_DIR}/${rel})
  endforeach()
endfunction()
