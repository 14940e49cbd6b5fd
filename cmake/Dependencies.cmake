# Third-party libraries, found once for every folder.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(GTest REQUIRED)
include(GoogleTest)
if(KELVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
# The GUI only: engine libraries never link Qt.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Charts Multimedia MultimediaWidgets Pdf PdfWidgets Test)

# Standalone Asio is header-only.
add_library(kelvane_asio INTERFACE)
target_compile_definitions(kelvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(kelvane_asio INTERFACE Threads::Threads)

set(KELVANE_DEPS_DIR ${PROJECT_SOURCE_DIR}/.deps)
