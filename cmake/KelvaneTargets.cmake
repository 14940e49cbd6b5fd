# Helpers that keep each folder's CMakeLists.txt to one or two lines.
# Every folder with its own CMakeLists.txt is picked up by kelvane_add_subdirectories,
# so a new component or test folder needs no edit anywhere else.

set(KELVANE_WARNINGS -Wall -Wextra)
set(KELVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# The sanitizer tree leaves out the undefined-behaviour checks of null and alignment, which guard
# every member access with a record naming the place. They made a third of its libraries' code and
# most of their relocated data, which each of its thousands of test processes copied as it
# started (over half a second of each). A null pointer used still stops the test, reported by the
# address sanitizer; the fuzz build keeps both checks.
set(KELVANE_SANITIZE_TREE_FLAGS ${KELVANE_SANITIZER_FLAGS} -fno-sanitize=null,alignment)

function(kelvane_apply_flags target)
  target_compile_options(${target} PRIVATE ${KELVANE_WARNINGS})
  if(KELVANE_SANITIZE)
    target_compile_options(${target} PRIVATE ${KELVANE_SANITIZE_TREE_FLAGS})
    target_link_options(${target} PUBLIC ${KELVANE_SANITIZE_TREE_FLAGS})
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

# The check that fails a test whose main thread waits for work that needs it goes into every
# test program that links the core's executors; the platform's and the scripts' tests link
# nothing of the core, and their code never reaches the main executor.
function(kelvane_main_wait_check out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^tests/(platform|scripts)(/|$)")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} ${PROJECT_SOURCE_DIR}/tests/support/waitcheck/MainWaitCheck.cpp PARENT_SCOPE)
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
  kelvane_library_batches(${name})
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
  kelvane_library_batches(${name})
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

# Test programs are compiled in batches: the files of a batch are one translation unit, so the
# headers that are not precompiled (ours, Qt's other ones) are parsed once per batch instead of once
# per file. An edit of one test file recompiles its batch. Files of one batch must not change each
# other's meaning: a batch holds only files that open the same namespaces (`using namespace`), and
# no two that define the same name at file level (a helper, a fixture, a constant) or give one name
# two meanings (`using`, namespace aliases), since an anonymous namespace is one per translation
# unit; a file that defines or undefines macros, or includes X11's headers, is compiled on its own.
# KELVANE_TEST_BATCH=1 compiles every test file on its own again.
set(KELVANE_TEST_BATCH 8 CACHE STRING "Test files compiled together as one translation unit")
# The program's own libraries are batched the same way only where no one edits them: CI builds each
# tree once from nothing, so it compiles them in batches (.ci/run sets KELVANE_LIBRARY_BATCH=8); a
# developer's tree keeps one file per translation unit, so an edit recompiles that file alone.
set(KELVANE_LIBRARY_BATCH 1 CACHE STRING "Library files compiled together as one translation unit")

# The names a test file gives at file level, as "name|meaning": "def" for a definition, the
# aliased or declared entity for `using` and namespace aliases (the same alias twice is harmless).
function(kelvane_file_level_names source out)
  set(names)
  file(STRINGS ${source} lines REGEX "^[A-Za-z_]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(struct|class|union|enum class|enum) +([A-Za-z_][A-Za-z0-9_]*)[^;]*$")
      list(APPEND names "${CMAKE_MATCH_2}|def")
    elseif(line MATCHES "^using +([A-Za-z_][A-Za-z0-9_]*) *= *(.*)$")
      string(REPLACE " " "" meaning "${CMAKE_MATCH_2}")
      list(APPEND names "${CMAKE_MATCH_1}|${meaning}")
    elseif(line MATCHES "^namespace +([A-Za-z_][A-Za-z0-9_]*) *= *([A-Za-z0-9_:]+)")
      list(APPEND names "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
    elseif(line MATCHES "^using +(typename +)?([A-Za-z0-9_:]*::)?([A-Za-z_][A-Za-z0-9_]*)$")
      list(APPEND names "${CMAKE_MATCH_3}|${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
    elseif(line MATCHES "^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE|namespace|using|template|return|#)")
    elseif(line MATCHES "^[A-Za-z_][^=(]* [*&]*([A-Za-z_][A-Za-z0-9_]*) *(\\(|=|\\{|\\[)")
      list(APPEND names "${CMAKE_MATCH_1}|def")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Whether a name that one file gives at file level is a word of the other file: in one translation
# unit it would hide or join another entity of that name for the other file. The same alias or
# `using` in both is harmless.
function(kelvane_batch_clash out names content other_names other_content)
  foreach(entry IN LISTS names)
    string(REGEX REPLACE "\\|.*" "" word "${entry}")
    string(FIND "${other_content}" "${word}" at)
    if(at EQUAL -1)
      continue()
    endif()
    if(NOT entry MATCHES "\\|def$" AND entry IN_LIST other_names)
      continue()
    endif()
    if(other_content MATCHES "(^|[^A-Za-z0-9_])${word}([^A-Za-z0-9_]|$)")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(kelvane_test_batches name)
  kelvane_batches(${name} ${KELVANE_TEST_BATCH})
endfunction()
function(kelvane_library_batches name)
  kelvane_batches(${name} ${KELVANE_LIBRARY_BATCH})
endfunction()
function(kelvane_batches name size)
  if(KELVANE_FUZZ OR size LESS 2)
    return()
  endif()
  get_target_property(sources ${name} SOURCES)
  set(batches 0)
  set(index 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    # The file every test program shares is compiled on its own: in a batch it would change that
    # batch's text, and a batch's meaning, in every program.
    if(source STREQUAL KELVANE_OWN_FOLDERS)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    # X11's headers define macros too (None, Bool, Unsorted…) that break Qt's headers after them.
    file(STRINGS ${source} macros REGEX "^[ \t]*#[ \t]*((define|undef)[ \t]|include[ \t]*<X11/)" LIMIT_COUNT 1)
    if(macros)
      continue()
    endif()
    file(STRINGS ${source} opened REGEX "^[ \t]*using namespace ")
    string(REGEX MATCHALL "namespace [A-Za-z0-9_:]+" opened "${opened}")
    list(SORT opened)
    string(JOIN "," opened "opens" ${opened})
    math(EXPR index "${index} + 1")
    kelvane_file_level_names(${source} names_${index})
    file(READ ${source} content_${index})
    # The first batch of the same namespaces with room and no clash with any of its files, else a
    # new one.
    set(chosen "")
    set(batch 0)
    while(batch LESS batches)
      math(EXPR batch "${batch} + 1")
      list(LENGTH files_${batch} count)
      if(NOT opened_${batch} STREQUAL opened OR count GREATER_EQUAL size)
        continue()
      endif()
      set(clash FALSE)
      foreach(other IN LISTS files_${batch})
        kelvane_batch_clash(clash "${names_${index}}" "${content_${index}}" "${names_${other}}" "${content_${other}}")
        if(NOT clash)
          kelvane_batch_clash(clash "${names_${other}}" "${content_${other}}" "${names_${index}}" "${content_${index}}")
        endif()
        if(clash)
          break()
        endif()
      endforeach()
      if(NOT clash)
        set(chosen ${batch})
        break()
      endif()
    endwhile()
    if(chosen STREQUAL "")
      math(EXPR batches "${batches} + 1")
      set(chosen ${batches})
      set(opened_${chosen} "${opened}")
      set(files_${chosen})
    endif()
    list(APPEND files_${chosen} ${index})
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP "batch${chosen}")
  endforeach()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes an included .cpp for a header and warns of every fixture in an anonymous namespace.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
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

# The home and desktop folders of every test and of the programs tests start: the build's own,
# below the folder named here (tests/support/ownfolders, built into every test program, makes
# fresh ones there for each test program and points HOME and the XDG folders at them; started
# without it, below the temporary folder).
# (A property of its own: the discovery splits a value at its semicolons. The widget tests' own
# main picks the offscreen platform.)
set(KELVANE_TEST_DESKTOP "KELVANE_TEST_FOLDERS_BELOW=set:${CMAKE_BINARY_DIR}/test-desktop")
set(KELVANE_OWN_FOLDERS ${PROJECT_SOURCE_DIR}/tests/support/ownfolders/OwnFolders.cpp)

# kelvane_gui_test(<name> [DEPS <targets...>]): like kelvane_test, with a main that creates a
# QApplication on the offscreen platform, so widget tests need no display.
function(kelvane_gui_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  kelvane_main_wait_check(check)
  add_executable(${name} ${sources} ${check} ${KELVANE_OWN_FOLDERS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvane_guitestmain kelvane_testsupport GTest::gtest GTest::gmock
                        Qt6::Widgets Qt6::Test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kelvane_apply_flags(${name})
  kelvane_slim_test(${name})
  kelvane_test_pch(${name} gui)
  kelvane_test_batches(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "KELVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}" ENVIRONMENT_MODIFICATION "${KELVANE_TEST_DESKTOP}"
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
  kelvane_main_wait_check(check)
  add_executable(${name} ${sources} ${check} ${KELVANE_OWN_FOLDERS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvane_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kelvane_apply_flags(${name})
  kelvane_slim_test(${name})
  kelvane_test_pch(${name} plain)
  kelvane_test_batches(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "KELVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}" ENVIRONMENT_MODIFICATION "${KELVANE_TEST_DESKTOP}"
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
  kelvane_test_batches(${name})
endfunction()

# Adds every folder below <dir> that has a CMakeLists.txt, parents before children; the folders
# named after FIRST come first. Ninja starts, of the steps that may run, those written first.
function(kelvane_add_subdirectories dir)
  cmake_parse_arguments(ARG "" "" "FIRST" ${ARGN})
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
  list(SORT lists)
  foreach(first IN LISTS ARG_FIRST)
    set(first_list ${PROJECT_SOURCE_DIR}/${first}/CMakeLists.txt)
    if(first_list IN_LIST lists)
      list(REMOVE_ITEM lists ${first_list})
      list(PREPEND lists ${first_list})
    endif()
  endforeach()
  foreach(list_file IN LISTS lists)
    get_filename_component(folder ${list_file} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
    add_subdirectory(${folder} ${PROJECT_BINARY_DIR}/${rel})
  endforeach()
endfunction()
