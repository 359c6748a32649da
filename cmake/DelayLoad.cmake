# Libraries that Windows does not map from KnownDLLs are never imported at load time: the loader
# would look for them first in the folder the setup was started from. Their calls go through
# delay-load thunks instead, which the engine's own helper (platform/DelayLoad.cpp) resolves from
# the system folder by full path on first use.
find_program(VN_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
find_program(VN_NM NAMES i686-w64-mingw32-nm REQUIRED)

# vn_delay_load(TARGET lib...): TARGET and everything linking it reach lib.dll through the helper.
function(vn_delay_load target)
    foreach(name IN LISTS ARGN)
        find_library(VN_IMPORT_LIB_${name} NAMES lib${name}.a REQUIRED)
        set(def ${CMAKE_BINARY_DIR}/delayload/${name}.def)
        set(keep ${CMAKE_BINARY_DIR}/delayload/${name}.rsp)
        set(lib ${CMAKE_BINARY_DIR}/delayload/lib${name}_delay.a)
        add_custom_command(OUTPUT ${lib} ${keep}
            COMMAND ${CMAKE_COMMAND} -DNM=${VN_NM} -DIMPORT_LIB=${VN_IMPORT_LIB_${name}} -DDLL=${name}.dll
                    -DDEF=${def} -DKEEP=${keep} -P ${CMAKE_SOURCE_DIR}/cmake/ImportLibToDef.cmake
            COMMAND ${VN_DLLTOOL} --kill-at --input-def ${def} --dllname ${name}.dll --output-delaylib ${lib}
            DEPENDS ${VN_IMPORT_LIB_${name}} ${CMAKE_SOURCE_DIR}/cmake/ImportLibToDef.cmake
            COMMENT "Delay-load library for ${name}.dll")
        add_custom_target(vn_delay_${name} DEPENDS ${lib} ${keep})
        add_dependencies(${target} vn_delay_${name})
        target_link_libraries(${target} PUBLIC ${lib})
        target_link_options(${target} INTERFACE @${keep})
    endforeach()
    # The helper lives in the static library: name it so the linker takes it from there and not
    # the runtime's, which loads by bare name.
    target_link_options(${target} INTERFACE -Wl,-u,___delayLoadHelper2@8)
endfunction()
