# vnlog in the engine's build: for this machine (build/vnlog/vnlog, through its own CMake project).
include(ExternalProject)
ExternalProject_Add(vnlog_host
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/programs/vnlog
    BINARY_DIR ${CMAKE_BINARY_DIR}/vnlog
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/vnlog/vnlog)
