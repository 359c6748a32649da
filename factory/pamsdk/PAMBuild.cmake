# The package SDK's build configuration: the LZMA SDK decoder that Debian's lzma-dev installs, and the
# package signer's public key (PAMKey.cmake).
set(VN_LZMA_SDK_DIR /usr/include/lzma CACHE PATH "Folder holding the LZMA SDK's LzmaDec.c (package lzma-dev)")
if(NOT EXISTS ${VN_LZMA_SDK_DIR}/LzmaDec.c)
    message(FATAL_ERROR "${VN_LZMA_SDK_DIR}/LzmaDec.c not found (install lzma-dev)")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/PAMKey.cmake)
target_sources(vnengine_factory PRIVATE ${VN_LZMA_SDK_DIR}/LzmaDec.c)
set_source_files_properties(${VN_LZMA_SDK_DIR}/LzmaDec.c PROPERTIES COMPILE_OPTIONS -w)
set_source_files_properties(${CMAKE_SOURCE_DIR}/factory/pamsdk/PAMLzma.cpp PROPERTIES
    INCLUDE_DIRECTORIES ${VN_LZMA_SDK_DIR})

# vnpam, the packer for build servers, built for this machine (not cross-compiled) from the SDK's
# sources with the same key: build/vnpam/vnpam. The fixtures use it to make packages for the tests.
include(ExternalProject)
set(VN_VNPAM ${CMAKE_BINARY_DIR}/vnpam/vnpam)
ExternalProject_Add(vnpam_host
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/programs/vnpam
    BINARY_DIR ${CMAKE_BINARY_DIR}/vnpam
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVN_PAM_TEST_KEY=${VN_PAM_TEST_KEY}
               -DVNINST_PAM_PUBLIC_KEY=${VNINST_PAM_PUBLIC_KEY} -DVNINST_RELEASE=${VNINST_RELEASE}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${VN_VNPAM})
