# SQLCipher, llama.cpp, ggml and mtmd, compiled once per checkout and compiler in a folder that
# every build tree of the checkout shares (cmake/third-party; by default build-third-party/
# beside the trees): `make test` and `make test-asan` compile them once between them. This tree
# configures that folder now and builds it as one step of its own build, so its compiles start
# at once and only links wait for the libraries. The normal tree links the static libraries,
# the sanitizer tree the shared ones.
set(KELVANE_THIRD_PARTY_DIR
    ${PROJECT_SOURCE_DIR}/build-third-party/${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}
    CACHE PATH "Build folder of SQLCipher and llama.cpp, shared by the build trees")
set(third_party ${KELVANE_THIRD_PARTY_DIR})
find_program(KELVANE_FLOCK flock REQUIRED)
set(third_party_args -G Ninja -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DKELVANE_DEPS_DIR=${KELVANE_DEPS_DIR} -DKELVANE_LINE_TABLES_ONLY=${KELVANE_LINE_TABLES_ONLY})
if(KELVANE_CCACHE)
  list(APPEND third_party_args -DKELVANE_CCACHE=${KELVANE_CCACHE} -DKELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR})
endif()
# Two trees configured or built at once take turns on the shared folder. Once configured, the
# folder's own build notices a change of cmake/third-party.
file(MAKE_DIRECTORY ${third_party})
if(NOT EXISTS ${third_party}/build.ninja)
  execute_process(
    COMMAND ${KELVANE_FLOCK} ${third_party}.lock
            ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/cmake/third-party -B ${third_party} ${third_party_args}
    RESULT_VARIABLE configured OUTPUT_VARIABLE configure_log ERROR_VARIABLE configure_log)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "Configuring SQLCipher and llama.cpp in ${third_party} failed:\n${configure_log}")
  endif()
endif()

if(KELVANE_SANITIZE)
  set(sqlcipher_file ${third_party}/libsqlcipher_shared.so)
  set(llama_files ${third_party}/libllama_shared.so)
  set(third_party_targets sqlcipher_shared llama_shared)
else()
  set(sqlcipher_file ${third_party}/libsqlcipher.a)
  set(llama_files ${third_party}/llama.cpp/tools/mtmd/libmtmd.a ${third_party}/llama.cpp/src/libllama.a
      ${third_party}/llama.cpp/vendor/hash/libvendor-hash.a
      ${third_party}/llama.cpp/ggml/src/libggml.a ${third_party}/llama.cpp/ggml/src/libggml-cpu.a
      ${third_party}/llama.cpp/ggml/src/libggml-base.a)
  set(third_party_targets sqlcipher mtmd vendor-hash llama ggml ggml-cpu ggml-base)
endif()
# Runs on every build; when nothing changed it is a no-op, and nothing is relinked. Its jobs are
# its own: CMAKE_BUILD_PARALLEL_LEVEL in the environment caps them (the Makefile sets it to JOBS).
add_custom_target(kelvane_third_party ALL
  COMMAND ${KELVANE_FLOCK} ${third_party}.lock ${CMAKE_COMMAND} --build ${third_party} --target ${third_party_targets}
  BYPRODUCTS ${sqlcipher_file} ${llama_files}
  COMMENT "SQLCipher and llama.cpp in ${third_party}"
  VERBATIM)

include(${PROJECT_SOURCE_DIR}/cmake/third-party/sqlcipher-options.cmake)
# An imported library, so that the link line names OpenSSL after the archive that needs it
# (a program that links OpenSSL through another library too would otherwise name it before).
if(KELVANE_SANITIZE)
  add_library(kelvane_sqlcipher_file SHARED IMPORTED)
else()
  add_library(kelvane_sqlcipher_file STATIC IMPORTED)
endif()
set_target_properties(kelvane_sqlcipher_file PROPERTIES IMPORTED_LOCATION ${sqlcipher_file}
  INTERFACE_LINK_LIBRARIES "OpenSSL::Crypto;Threads::Threads;${CMAKE_DL_LIBS};m")
add_library(kelvane_sqlcipher INTERFACE)
target_link_libraries(kelvane_sqlcipher INTERFACE kelvane_sqlcipher_file)
target_include_directories(kelvane_sqlcipher SYSTEM INTERFACE ${KELVANE_DEPS_DIR}/sqlcipher/src)
target_compile_definitions(kelvane_sqlcipher INTERFACE ${KELVANE_SQLCIPHER_DEFINITIONS})

# One target for our code: llama, ggml and mtmd, with their headers as system headers.
set(LLAMA_SOURCE_DIR ${KELVANE_DEPS_DIR}/llama.cpp)
add_library(kelvane_llama INTERFACE)
target_link_libraries(kelvane_llama INTERFACE ${llama_files} Threads::Threads ${CMAKE_DL_LIBS} m)
target_include_directories(kelvane_llama SYSTEM INTERFACE
  ${LLAMA_SOURCE_DIR}/include ${LLAMA_SOURCE_DIR}/ggml/include ${LLAMA_SOURCE_DIR}/tools/mtmd)

# llama.cpp's own embedding example, llama-bench and llama-server, the baselines of the
# benchmarks with models of real size: a separate build of the same source with the same ggml
# switches as ours (CPU, native, no OpenMP, AMX only where ours has it) in Release. The server
# is built without its web page (which it would otherwise download): only its HTTP endpoints
# are measured. Outside "all", so neither the normal build nor the tests wait for it; `make
# bench` builds it.
if(KELVANE_BUILD_BENCH AND NOT KELVANE_SANITIZE)
  include(ExternalProject)
  include(${PROJECT_SOURCE_DIR}/cmake/third-party/ggml-isa.cmake)
  set(KELVANE_LLAMA_TOOLS_DIR ${CMAKE_BINARY_DIR}/llama-tools CACHE INTERNAL "")
  set(tools_launcher)
  if(KELVANE_CCACHE)
    set(tools_launcher -DCMAKE_C_COMPILER_LAUNCHER=${KELVANE_CCACHE} -DCMAKE_CXX_COMPILER_LAUNCHER=${KELVANE_CCACHE})
  endif()
  string(REPLACE ";" " " tools_isa_flags "${KELVANE_GGML_ISA_FLAGS}")
  ExternalProject_Add(kelvane-llama-tools
    SOURCE_DIR ${LLAMA_SOURCE_DIR}
    BINARY_DIR ${KELVANE_LLAMA_TOOLS_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DGGML_CPU=ON -DGGML_NATIVE=ON
               -DGGML_OPENMP=OFF -DGGML_CCACHE=OFF -DGGML_BACKEND_DL=OFF -DLLAMA_CURL=OFF -DLLAMA_OPENSSL=OFF
               -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_SERVER=ON -DLLAMA_BUILD_UI=OFF
               -DLLAMA_USE_PREBUILT_UI=OFF -DLLAMA_BUILD_EXAMPLES=ON -DLLAMA_BUILD_TOOLS=ON
               -DLLAMA_BUILD_COMMON=ON "-DCMAKE_C_FLAGS=${tools_isa_flags}" "-DCMAKE_CXX_FLAGS=${tools_isa_flags}"
               ${tools_launcher}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${KELVANE_LLAMA_TOOLS_DIR} --target llama-embedding llama-bench llama-server
    INSTALL_COMMAND ""
    BUILD_ALWAYS OFF
    EXCLUDE_FROM_ALL TRUE
    USES_TERMINAL_BUILD TRUE)
endif()
