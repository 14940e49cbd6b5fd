# GCC 12's tile-configuration intrinsic tells the optimiser that it reads only the first 8 bytes
# of the configuration, so the row and column sizes ggml writes before it are dropped as dead
# stores, and on a processor with AMX the first tile load of a batch of 8- or 4-bit weights is
# an illegal instruction. With such a compiler ggml is built without AMX (AVX-512 does the work).
set(KELVANE_GGML_ISA_FLAGS "")
if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
                  OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(EXISTS ${compiler_include}/amxtileintrin.h)
    file(READ ${compiler_include}/amxtileintrin.h tile_header)
    string(FIND "${tile_header}" "(const void **)__config" narrow_operand)
    if(NOT narrow_operand EQUAL -1)
      set(KELVANE_GGML_ISA_FLAGS -mno-amx-tile -mno-amx-int8 -mno-amx-bf16)
    endif()
  endif()
endif()
