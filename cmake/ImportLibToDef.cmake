# Writes a module-definition file with every function of a MinGW import library, and a response file
# that makes the linker keep the delay-load thunk of each (cmake -P). GNU ld drops the thunk of a
# function that is only called through its import pointer, which the delay-load pointer needs as its
# first target; naming every thunk keeps them.
execute_process(COMMAND ${NM} --defined-only ${IMPORT_LIB} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-fA-F]+ T _[A-Za-z0-9_@]+" entries "${symbols}")
set(def "LIBRARY ${DLL}\nEXPORTS\n")
set(keep "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[0-9a-fA-F]+ T _" "" name "${entry}")
    string(APPEND def "${name}\n")
    string(APPEND keep "-Wl,-u,_${name}\n")
endforeach()
file(WRITE ${DEF} "${def}")
file(WRITE ${KEEP} "${keep}")
