# Trust anchors compiled into the engine: six accepted root thumbprints and the trust-list signer.
#   -DVNINST_TRUST_ANCHORS=FILE   lines "root <40 hex digits>" (six) and "signer <40 hex digits>"
#   -DVNINST_RELEASE=ON           a release: FILE is required
# Without FILE (not a release) the build uses the test PKI's anchors, made once in the build tree.
option(VNINST_RELEASE "Release configuration: trust anchors must come from VNINST_TRUST_ANCHORS" OFF)
set(VNINST_TRUST_ANCHORS "" CACHE FILEPATH "File with the trust anchors of a release")

set(VN_TEST_PKI_DIR ${CMAKE_BINARY_DIR}/pki)
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tests/pki/make_pki.sh ${VN_TEST_PKI_DIR}
    RESULT_VARIABLE vn_pki_result)
if(NOT vn_pki_result EQUAL 0)
    message(FATAL_ERROR "Could not make the test PKI in ${VN_TEST_PKI_DIR} (openssl missing?)")
endif()

if(VNINST_TRUST_ANCHORS)
    set(vn_anchor_file ${VNINST_TRUST_ANCHORS})
elseif(VNINST_RELEASE)
    message(FATAL_ERROR "VNINST_RELEASE=ON needs -DVNINST_TRUST_ANCHORS=<file> with the real trust anchors")
else()
    set(vn_anchor_file ${VN_TEST_PKI_DIR}/anchors.txt)
    message(STATUS "Trust anchors: test PKI (${vn_anchor_file}), not for release")
endif()

file(STRINGS ${vn_anchor_file} vn_anchor_lines REGEX "^(root|signer) ")
set(vn_roots "")
set(vn_signer "")
set(vn_root_count 0)
foreach(line ${vn_anchor_lines})
    string(REGEX MATCH "^(root|signer) ([0-9A-Fa-f]+)$" ok "${line}")
    string(LENGTH "${CMAKE_MATCH_2}" len)
    if(NOT ok OR NOT len EQUAL 40)
        message(FATAL_ERROR "${vn_anchor_file}: not 40 hexadecimal digits: ${line}")
    endif()
    set(kind ${CMAKE_MATCH_1})
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," bytes "${CMAKE_MATCH_2}")
    if(kind STREQUAL "root")
        string(APPEND vn_roots "    {{${bytes}}},\n")
        math(EXPR vn_root_count "${vn_root_count} + 1")
    else()
        set(vn_signer "{{${bytes}}}")
    endif()
endforeach()
if(NOT vn_root_count EQUAL 6 OR vn_signer STREQUAL "")
    message(FATAL_ERROR "${vn_anchor_file}: needs six root lines and one signer line")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vn_anchor_file})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/VnTrustAnchors.inc CONTENT
"// Generated from ${vn_anchor_file}.
const VnTrust::Thumbprint kBuiltinRootThumbprints[] = {
${vn_roots}};
const VnTrust::Thumbprint kTrustListSignerThumbprint = ${vn_signer};
")
