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

# The GUI libraries' precompiled header: Qt's widget headers and the standard library, parsed
# once instead of in each of some 400 files. Like the test programs' ones, it needs one set of
# flags for every GUI library: -fPIC (Qt's) and -pthread.
set(KELVANE_GUI_PCH
  <algorithm> <chrono> <cmath> <filesystem> <functional> <map> <memory> <optional> <set> <string>
  <string_view> <vector>
  <QApplication> <QCheckBox> <QComboBox> <QCoreApplication> <QDialog> <QFrame> <QHBoxLayout>
  <QLabel> <QLineEdit> <QMenu> <QMessageBox> <QObject> <QPainter> <QPainterPath> <QPlainTextEdit>
  <QPointer> <QProgressBar> <QPushButton> <QScrollArea> <QScrollBar> <QString> <QStringList>
  <QTimer> <QToolButton> <QUrl> <QVBoxLayout> <QWidget>)
# Its host, made once by cmake/pch.
function(kelvane_gui_pch_host)
  add_library(kelvane_gui_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Host.cpp)
  target_link_libraries(kelvane_gui_pch PRIVATE Qt6::Widgets)
  target_compile_definitions(kelvane_gui_pch PRIVATE QT_NO_KEYWORDS)
  target_compile_options(kelvane_gui_pch PRIVATE -fPIC -pthread)
  kelvane_apply_flags(kelvane_gui_pch)
  target_precompile_headers(kelvane_gui_pch PRIVATE ${KELVANE_GUI_PCH})
endfunction()
function(kelvane_gui_pch name)
  target_compile_options(${name} PRIVATE -fPIC -pthread)
  target_precompile_headers(${name} REUSE_FROM kelvane_gui_pch)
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
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT rel MATCHES "^tests/" AND NOT KELVANE_FUZZ)
    kelvane_gui_pch(${name})
  endif()
endfunction()

# Test code of an optimised build is compiled lightly and without debug information, and its
# programs link without any: debug information is nine tenths of each program, dozens of
# programs link the same libraries, and the sanitizer build (with its line tables) is the one
# that traces faults. The libraries under test keep the build type's optimisation; test code
# itself runs little, and -O0 takes half the compile time of -O2 -g.
set(KELVANE_TEST_CODE_FLAGS "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0;-g0>")
function(kelvane_slim_test name)
  target_compile_options(${name} PRIVATE ${KELVANE_TEST_CODE_FLAGS})
  target_link_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:LINKER:--strip-debug>)
endfunction()

# Precompiled headers for the test programs. Parsing GoogleTest, nlohmann-json, the standard
# library and (for widget tests) Qt is a third of a test file's compile time, paid again by each of
# some 600 files. One host target of each kind compiles the headers once per build tree and every
# test program reuses them; that needs one set of flags, so test programs get theirs only from
# kelvane_apply_flags and kelvane_slim_test, and all of them are compiled with -fPIC (Qt wants
# position-independent code, and a library host and a program would otherwise differ in it) and
# -pthread (which defines _REENTRANT).
set(KELVANE_TEST_PCH
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <filesystem>
  <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
set(KELVANE_GUI_TEST_PCH ${KELVANE_TEST_PCH}
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QMenu> <QObject>
  <QPainter> <QPlainTextEdit> <QPointer> <QPushButton> <QScrollArea> <QString> <QTimer>
  <QToolButton> <QWidget>)
# Not QtTest: it defines QT_TESTCASE_BUILDDIR per program, and a macro defined otherwise than
# when the header was compiled makes the compiler pass the header over.

# The host of one kind of precompiled header: an object library without code of its own, made
# once by cmake/pch.
function(kelvane_test_pch_host host headers)
  add_library(${host} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Host.cpp)
  target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json ${ARGN})
  target_compile_options(${host} PRIVATE -fPIC -pthread)
  kelvane_apply_flags(${host})
  kelvane_slim_test(${host})
  target_precompile_headers(${host} PRIVATE ${headers})
endfunction()

function(kelvane_test_pch name kind)
  if(KELVANE_FUZZ)
    return()
  endif()
  target_compile_options(${name} PRIVATE -fPIC -pthread)
  if(kind STREQUAL "gui")
    target_precompile_headers(${name} REUSE_FROM kelvane_gui_test_pch)
  else()
    target_precompile_headers(${name} REUSE_FROM kelvane_test_pch)
  endif()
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
  kelvane_test_pch(${name} gui)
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
  kelvane_test_pch(${name} plain)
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
