# Fails unless the module's dynamic symbol table defines ENTRY and nothing else.
# Run as: cmake -DNM=nm -DMODULE=file.so -DENTRY=symbol -P CheckModuleExports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT names STREQUAL ENTRY)
  message(FATAL_ERROR "${MODULE} exports [${names}], expected [${ENTRY}] alone")
endif()
message(STATUS "${MODULE} exports ${ENTRY} alone")
