# Usage: cmake -DOBJDUMP=objdump -DDLL=Ombrisk.dll -DFORMAT=pei-i386 -DMAGIC=PE32 -DVERSION=1.0.0
#              -P check_pe.cmake
# Checks a DLL's headers: machine type, the export table (exactly Ombrisk at
# ordinal 1 and Ombrisk2 at ordinal 2), that it imports only system DLLs, and
# its version resource.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()
set(errors "")

if(NOT out MATCHES "file format ${FORMAT}\n")
    string(APPEND errors "not ${FORMAT}; ")
endif()
string(REGEX MATCH "Magic[\t ]+[0-9a-f]+[\t ]+\\(([^)]*)\\)" magic "${out}")
if(NOT CMAKE_MATCH_1 STREQUAL MAGIC)
    string(APPEND errors "optional header is ${CMAKE_MATCH_1}, not ${MAGIC}; ")
endif()

if(NOT out MATCHES "Ordinal Base[\t ]+1\n")
    string(APPEND errors "ordinal base is not 1; ")
endif()
if(NOT out MATCHES "Export Address Table[\t ]+00000002\n")
    string(APPEND errors "export address table does not hold exactly two entries; ")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names "${out}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" names "${names}")
if(NOT names STREQUAL "[   0] Ombrisk;[   1] Ombrisk2")
    string(APPEND errors "exports are [${names}], expected Ombrisk at ordinal 1 and Ombrisk2 at 2; ")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
        string(APPEND errors "imports ${dll}, which Windows does not ship; ")
    endif()
endforeach()

file(STRINGS ${DLL} resource_strings ENCODING UTF-16LE
    REGEX "^(FileVersion|ProductVersion|FileDescription|[0-9.]+)$")
foreach(want "FileVersion" "ProductVersion" "FileDescription" "${VERSION}")
    list(FIND resource_strings "${want}" found)
    if(found EQUAL -1)
        string(APPEND errors "no \"${want}\" in the version resource; ")
    endif()
endforeach()

if(errors)
    message(FATAL_ERROR "${DLL}: ${errors}")
endif()
message(STATUS "${DLL}: ${FORMAT} ${MAGIC}, exports ${names}, imports ${imports}")
