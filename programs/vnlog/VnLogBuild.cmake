# vnlog in the engine's build: for this machine (build/vnlog/vnlog, through its own CMake project) and, from
# the same sources over the mingw zlib, as a Windows program (vnlog.exe beside vninst.exe) for support
# engineers who read logs on Windows.
include(ExternalProject)
ExternalProject_Add(vnlog_host
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/programs/vnlog
    BINARY_DIR ${CMAKE_BINARY_DIR}/vnlog
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/vnlog/vnlog)

# Static zlib: vnlog.exe is copied alone onto a support engineer's machine.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
include(${CMAKE_SOURCE_DIR}/programs/vnlog/reader/LogReader.cmake)
file(GLOB VNLOG_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/programs/vnlog/*.cpp)
add_executable(vnlog ${VN_LOG_READER_SOURCES} ${VNLOG_SOURCES} ${CMAKE_SOURCE_DIR}/programs/vnlint/Json.cpp)
target_include_directories(vnlog PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/programs/vnlog)
target_link_libraries(vnlog PRIVATE ZLIB::ZLIB)
# wmain: paths on the command line as Windows gives them, not through the ANSI code page.
target_link_options(vnlog PRIVATE -municode)
