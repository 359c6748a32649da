# The PAM package signer's public key, compiled in as the ECCPUBLICBLOB generated/VnPamPublicKey.inc.
#   -DVNINST_PAM_PUBLIC_KEY=FILE   the signer's P-384 public key (PEM); required with VNINST_RELEASE=ON
# Without FILE (not a release) the build uses a test key pair, VN_PAM_TEST_KEY (made when missing;
# pam/pam_test_key.pem in the build tree unless given), and says so. The engine's build and vnpam's
# read this file, so that vnpam checks packages against the engine's key.
set(VNINST_PAM_PUBLIC_KEY "" CACHE FILEPATH "PEM file with the PAM package signer's P-384 public key")
set(VN_PAM_TEST_KEY ${CMAKE_BINARY_DIR}/pam/pam_test_key.pem CACHE FILEPATH "The test key pair (PEM) of a build without VNINST_PAM_PUBLIC_KEY")
if(NOT EXISTS ${VN_PAM_TEST_KEY})
    get_filename_component(vn_key_dir ${VN_PAM_TEST_KEY} DIRECTORY)
    file(MAKE_DIRECTORY ${vn_key_dir})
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

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
# The DER form of a P-384 public key ends with 04, X and Y (48 bytes each): the blob takes X and Y.
execute_process(COMMAND openssl pkey ${vn_pam_key_args} -pubout -outform DER -out ${CMAKE_BINARY_DIR}/generated/pam_public.der
    RESULT_VARIABLE vn_key_result ERROR_QUIET)
file(READ ${CMAKE_BINARY_DIR}/generated/pam_public.der vn_pam_der HEX)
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

