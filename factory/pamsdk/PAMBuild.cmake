# The package SDK's build configuration: the LZMA SDK decoder that Debian's lzma-dev installs, and the
# package signer's public key.
#   -DVNINST_PAM_PUBLIC_KEY=FILE   the signer's P-384 public key (PEM); required with VNINST_RELEASE=ON
# Without FILE (not a release) the build makes a test key pair, pam/pam_test_key.pem in the build tree.
set(VN_LZMA_SDK_DIR /usr/include/lzma CACHE PATH "Folder holding the LZMA SDK's LzmaDec.c (package lzma-dev)")
set(VNINST_PAM_PUBLIC_KEY "" CACHE FILEPATH "PEM file with the PAM package signer's P-384 public key")
if(NOT EXISTS ${VN_LZMA_SDK_DIR}/LzmaDec.c)
    message(FATAL_ERROR "${VN_LZMA_SDK_DIR}/LzmaDec.c not found (install lzma-dev)")
endif()

set(VN_PAM_TEST_KEY ${CMAKE_BINARY_DIR}/pam/pam_test_key.pem)
if(NOT EXISTS ${VN_PAM_TEST_KEY})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/pam)
    execute_process(COMMAND openssl ecparam -name secp384r1 -genkey -noout -out ${VN_PAM_TEST_KEY}
        RESULT_VARIABLE vn_key_result)
    if(NOT vn_key_result EQUAL 0)
        message(FATAL_ERROR "Could not make the PAM test key pair (openssl missing?)")
    endif()
endif()

if(VNINST_PAM_PUBLIC_KEY)
    set(vn_pam_key_args -pubin -in ${VNINST_PAM_PUBLIC_KEY})
    set(vn_pam_key_source ${VNINST_PAM_PUBLIC_KEY})
elseif(VNINST_RELEASE)
    message(FATAL_ERROR "VNINST_RELEASE=ON needs -DVNINST_PAM_PUBLIC_KEY=<file> with the PAM signer's public key")
else()
    set(vn_pam_key_args -in ${VN_PAM_TEST_KEY})
    set(vn_pam_key_source ${VN_PAM_TEST_KEY})
    message(STATUS "PAM public key: test key pair (${VN_PAM_TEST_KEY}), not for release")
endif()

# The DER form of a P-384 public key ends with 04, X and Y (48 bytes each): the blob takes X and Y.
execute_process(COMMAND openssl pkey ${vn_pam_key_args} -pubout -outform DER -out ${CMAKE_BINARY_DIR}/pam/public.der
    RESULT_VARIABLE vn_key_result ERROR_QUIET)
file(READ ${CMAKE_BINARY_DIR}/pam/public.der vn_pam_der HEX)
string(LENGTH "${vn_pam_der}" vn_pam_der_length)
if(NOT vn_key_result EQUAL 0 OR NOT vn_pam_der_length EQUAL 240)
    message(FATAL_ERROR "${vn_pam_key_source}: not a P-384 public key")
endif()
string(SUBSTRING "${vn_pam_der}" 48 192 vn_pam_xy)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," vn_pam_xy_bytes "${vn_pam_xy}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vn_pam_key_source})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/VnPamPublicKey.inc CONTENT
"// Generated from ${vn_pam_key_source}: BCRYPT_ECCPUBLIC_BLOB, magic ECS3, key length 48, X, Y.
const uint8_t kPAMPublicKeyBlob[104] = {0x45, 0x43, 0x53, 0x33, 0x30, 0x00, 0x00, 0x00,
${vn_pam_xy_bytes}};
")

target_sources(vnengine PRIVATE ${VN_LZMA_SDK_DIR}/LzmaDec.c)
set_source_files_properties(${VN_LZMA_SDK_DIR}/LzmaDec.c PROPERTIES COMPILE_OPTIONS -w)
set_source_files_properties(${CMAKE_SOURCE_DIR}/factory/pamsdk/PAMLzma.cpp PROPERTIES
    INCLUDE_DIRECTORIES ${VN_LZMA_SDK_DIR})
target_link_libraries(vnengine PUBLIC bcrypt)
