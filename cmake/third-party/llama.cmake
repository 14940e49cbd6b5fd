# llama.cpp and ggml (CPU backend) from the release source that scripts/setup clones into
# .deps/llama.cpp. Only the libraries we link are built (llama, ggml, mtmd): the project is
# added EXCLUDE_FROM_ALL with its tests, examples, tools and server off, and mtmd comes
# from its standalone switch.
set(LLAMA_SOURCE_DIR ${KELVANE_DEPS_DIR}/llama.cpp)
if(NOT EXISTS ${LLAMA_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "llama.cpp source missing: run scripts/setup first")
endif()

set(BUILD_SHARED_LIBS OFF)
set(LLAMA_STANDALONE OFF)
foreach(switch LLAMA_BUILD_TESTS LLAMA_BUILD_EXAMPLES LLAMA_BUILD_SERVER LLAMA_BUILD_TOOLS LLAMA_BUILD_APP
               LLAMA_BUILD_COMMON LLAMA_CURL LLAMA_OPENSSL LLAMA_ALL_WARNINGS LLAMA_BUILD_IS_DEV
               GGML_OPENMP GGML_CCACHE GGML_BACKEND_DL MTMD_VIDEO)
  set(${switch} OFF CACHE BOOL "" FORCE)
endforeach()
set(LLAMA_BUILD_MTMD ON CACHE BOOL "" FORCE)
set(GGML_CPU ON CACHE BOOL "" FORCE)
set(GGML_NATIVE ON CACHE BOOL "" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/ggml-isa.cmake)

add_subdirectory(${LLAMA_SOURCE_DIR} ${CMAKE_BINARY_DIR}/llama.cpp EXCLUDE_FROM_ALL)
if(TARGET ggml-cpu)
  target_compile_options(ggml-cpu PRIVATE ${KELVANE_GGML_ISA_FLAGS})
endif()
# Their own warnings are theirs to fix. At -O2 ggml's 32-bit dot products (the attention of an
# encoder) run at half the speed of llama.cpp's own Release build; the inference code is built
# as its project builds it, and tests run the models, so the sanitizer tree gets it too.
foreach(target llama ggml ggml-base ggml-cpu mtmd)
  target_compile_options(${target} PRIVATE -w -O3)
endforeach()

# The sanitizer tree's single copy: every object of the six libraries in one shared library,
# which must leave nothing undefined (a library added by a newer llama.cpp fails here).
add_library(llama_shared SHARED ${CMAKE_CURRENT_LIST_DIR}/Empty.c)
set_target_properties(llama_shared PROPERTIES LINKER_LANGUAGE CXX)
target_link_options(llama_shared PRIVATE LINKER:--no-undefined)
set(archives)
foreach(target mtmd vendor-hash llama ggml ggml-cpu ggml-base)
  list(APPEND archives $<TARGET_FILE:${target}>)
endforeach()
target_link_libraries(llama_shared PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
                      Threads::Threads ${CMAKE_DL_LIBS} m)
add_dependencies(llama_shared mtmd vendor-hash llama ggml ggml-cpu ggml-base)
set_target_properties(llama_shared PROPERTIES LINK_DEPENDS "${archives}")
