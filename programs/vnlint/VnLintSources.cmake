# What vnlint is built from in the engine's tree, as paths from its root (VN_ROOT): the engine's script
# layer with the windows-free text rules it shares, and the checks over them. vnlint's own build, the
# sanitizer build's tests and the script reader's fuzz target all take them from here.
file(GLOB VN_SCRIPT_LAYER_SOURCES RELATIVE ${VN_ROOT} CONFIGURE_DEPENDS ${VN_ROOT}/inf/script/*.cpp)
list(APPEND VN_SCRIPT_LAYER_SOURCES
    inf/VariableText.cpp
    inf/ops/CabMemberName.cpp
    inf/ops/ExitCodes.cpp
    inf/ops/FileOpsText.cpp
    inf/ops/PermissionText.cpp
    inf/ops/RegValueData.cpp
    inf/ops/ServiceDefinition.cpp
    inf/ops/ServiceRecovery.cpp
    platform/VersionCompare.cpp
)
file(GLOB VNLINT_CHECK_SOURCES RELATIVE ${VN_ROOT} CONFIGURE_DEPENDS ${VN_ROOT}/programs/vnlint/checks/*.cpp)
