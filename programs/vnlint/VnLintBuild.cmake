# vnlint in the engine's build: for this machine (build/vnlint/vnlint, through its own CMake project) and,
# with its checks over the engine's library, as a Windows program (vnlint.exe beside vninst.exe).
include(ExternalProject)
set(VN_VNLINT ${CMAKE_BINARY_DIR}/vnlint/vnlint)
ExternalProject_Add(vnlint_host
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/programs/vnlint
    BINARY_DIR ${CMAKE_BINARY_DIR}/vnlint
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVNINST_BUILD_NUMBER=${VNINST_BUILD_NUMBER}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${VN_VNLINT})

file(GLOB VNLINT_CHECK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/programs/vnlint/checks/*.cpp)
add_executable(vnlint ${VNLINT_CHECK_SOURCES}
    ${CMAKE_SOURCE_DIR}/programs/vnlint/Dump.cpp
    ${CMAKE_SOURCE_DIR}/programs/vnlint/Files.cpp
    ${CMAKE_SOURCE_DIR}/programs/vnlint/Json.cpp
    ${CMAKE_SOURCE_DIR}/programs/vnlint/Output.cpp
    ${CMAKE_SOURCE_DIR}/programs/vnlint/Sarif.cpp
    ${CMAKE_SOURCE_DIR}/programs/vnlint/VnLint.cpp)
target_link_libraries(vnlint PRIVATE vnengine)
target_include_directories(vnlint PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(vnlint PRIVATE VNLINT_VERSION="${PROJECT_VERSION}.${VNINST_BUILD_NUMBER}")
