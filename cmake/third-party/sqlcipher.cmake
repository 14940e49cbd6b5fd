# SQLCipher from the pinned amalgamation that scripts/setup unpacks into .deps/.
# OpenSSL's libcrypto is the crypto provider; the file format is SQLCipher 4's. The options
# every user of its header needs are in sqlcipher-options.cmake.
set(SQLCIPHER_DIR ${KELVANE_DEPS_DIR}/sqlcipher/src)
if(NOT EXISTS ${SQLCIPHER_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLCipher amalgamation missing: run scripts/setup first")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/sqlcipher-options.cmake)
add_library(sqlcipher_objects OBJECT ${SQLCIPHER_DIR}/sqlite3.c)
target_include_directories(sqlcipher_objects PRIVATE ${SQLCIPHER_DIR})
target_compile_definitions(sqlcipher_objects PRIVATE ${KELVANE_SQLCIPHER_DEFINITIONS})
target_compile_options(sqlcipher_objects PRIVATE -O2 -w)
target_link_libraries(sqlcipher_objects PRIVATE OpenSSL::Crypto)
add_library(sqlcipher STATIC $<TARGET_OBJECTS:sqlcipher_objects>)
add_library(sqlcipher_shared SHARED $<TARGET_OBJECTS:sqlcipher_objects>)
target_link_libraries(sqlcipher_shared PRIVATE OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
target_link_options(sqlcipher_shared PRIVATE LINKER:--no-undefined)
