# The Windows program under Wine, a case at a time: names in any script,
# -o onto what Windows refuses, and the messages for what goes wrong.
#   EMULATOR  wine;  EXE  ombrisk.exe;  WORK  a scratch folder
#   OBJDUMP   to read the exe's header;  BITS  32 or 64;  PYTHON  Python 3
# Wine turns the Unix arguments into UTF-16 by the locale's character set.
set(ENV{LANG} C.UTF-8)
set(ENV{LC_ALL} C.UTF-8)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(problems "")

# run(NAME EXIT STDOUT_REGEX STDERR_REGEX ARGS...)
function(run name exit out_regex err_regex)
    execute_process(COMMAND ${EMULATOR} ${EXE} ${ARGN} WORKING_DIRECTORY "${WORK}"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status STREQUAL "${exit}")
        string(APPEND problems "${name}: exit status ${status}, expected ${exit}\n${err}\n")
    endif()
    if(NOT out MATCHES "${out_regex}")
        string(APPEND problems "${name}: standard output does not match '${out_regex}':\n${out}\n")
    endif()
    if(NOT err MATCHES "${err_regex}")
        string(APPEND problems "${name}: standard error does not match '${err_regex}':\n${err}\n")
    endif()
    file(GLOB leftovers "${WORK}/.*.ombrisk-*")
    if(leftovers)
        string(APPEND problems "${name}: temporary files were left behind: ${leftovers}\n")
    endif()
    set(problems "${problems}" PARENT_SCOPE)
endfunction()

function(expect_file name path content)
    if(EXISTS "${path}")
        file(READ "${path}" got)
    else()
        set(got "(no file)")
    endif()
    if(NOT got STREQUAL "${content}")
        string(APPEND problems "${name}: ${path} holds:\n${got}\nexpected:\n${content}\n")
    endif()
    set(problems "${problems}" PARENT_SCOPE)
endfunction()

set(newest "2020-03-31,121\n2020-02-28,110\n2020-01-31,100\n")
file(WRITE "${WORK}/価格.csv" "${newest}")
run("a Japanese name, newest row first" 0
    "^date,value,change\n2020-03-31,121,10.000000000000009\n2020-02-28,110,10.000000000000009\n2020-01-31,100,0\n$"
    "^$" 価格.csv)

file(WRITE "${WORK}/prices-Zoë.csv" "Datum;Kurs €\n31.01.2020;1,5\n29.02.2020;3\n")
run("a name with a diaeresis, a column named Kurs €, -o 出力.csv" 0 "^$" "^$"
    --decimal-comma --date-format %d.%m.%Y --value-column "Kurs €" prices-Zoë.csv -o 出力.csv)
expect_file("-o 出力.csv" "${WORK}/出力.csv" "Datum;Kurs €;change\n31.01.2020;1,5;0\n29.02.2020;3;100\n")

# Names in any case, by the system's own case mapping.
file(WRITE "${WORK}/names.csv" "Ґрунт;Ώρα Ά\n2020-01-31;2\n2020-02-29;3\n")
run("Greek capitals with accents and Cyrillic past Я in any case" 0
    "^Ґрунт;Ώρα Ά;change\n2020-01-31;2;0\n2020-02-29;3;50\n$" "^$"
    --date-column ґрунт --value-column "ώρα ά" names.csv)

run("a missing file, named readably" 1 "^$"
    "^ombrisk: cannot open missing-Zoë.csv: no such file or folder\n$" missing-Zoë.csv)

file(WRITE "${WORK}/kept.csv" "the caller's file\n")
file(CHMOD "${WORK}/kept.csv" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
run("-o onto a read-only file" 1 "^$"
    "^ombrisk: cannot write kept.csv: a read-only file, which -o does not replace\n$" 価格.csv -o kept.csv)
expect_file("-o onto a read-only file" "${WORK}/kept.csv" "the caller's file\n")

run("an invalid name" 1 "^$" "^ombrisk: cannot write a<b.csv: cannot open it: not a valid file name\n$"
    価格.csv -o "a<b.csv")
run("a missing folder" 1 "^$" "^ombrisk: cannot write none/out.csv: its folder does not exist\n$"
    価格.csv -o none/out.csv)
string(REPEAT "n" 250 long)
run("a name of 254 characters" 0 "^$" "^$" 価格.csv -o ${long}.csv)
run("a name of 256 characters" 1 "^$" "^ombrisk: cannot write n+\\.csv: its name is too long\n$" 価格.csv -o nn${long}.csv)
expect_file("a name of 254 characters" "${WORK}/${long}.csv"
    "date,value,change\n2020-03-31,121,10.000000000000009\n2020-02-28,110,10.000000000000009\n2020-01-31,100,0\n")
run("a full disk" 1 "^$" "^ombrisk: cannot write /dev/full: write failed: the disk is full\n$" 価格.csv -o /dev/full)

# Excel's "Unicode text": UTF-16LE with a byte order mark, tabs, CRLF
# ("Datum<tab>Kurs €", "31.01.2020<tab>1,5"). CMake strings cannot hold its
# NUL bytes, so Python writes it.
execute_process(COMMAND ${PYTHON} -c "import sys; open(sys.argv[1], 'wb').write(bytes.fromhex(sys.argv[2]))"
    "${WORK}/unicode.txt"
    "fffe44006100740075006d0009004b007500720073002000ac200d000a00330031002e00300031002e00320030003200300009003100\
2c0035000d000a00"
    RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    string(APPEND problems "cannot write unicode.txt\n")
endif()
run("Unicode text" 0 "^﻿Datum\tKurs €\tchange\n31.01.2020\t1,5\t0\n$" "^$"
    --decimal-comma --date-format %d.%m.%Y unicode.txt)

# Only blank lines, the last with a space, exactly 1 MiB: the reader once
# read freed memory there (the 32-bit exe page-faulted).
string(REPEAT "\r\n" 524286 blank)
file(WRITE "${WORK}/blank.csv" "${blank}  \r\n")
file(SIZE "${WORK}/blank.csv" size)
if(NOT size EQUAL 1048576)
    string(APPEND problems "blank.csv has ${size} bytes\n")
endif()
run("blank lines to 1 MiB" 0 "^date,value,change\n$" "^ombrisk: blank.csv: no rows; the output has only its header\n$"
    blank.csv)

# A broken pipe: the reader of standard output ends after one byte.
file(WRITE "${WORK}/big.csv" "d,v\n")
string(REPEAT "40000,1\n40001,2\n40002,3\n40003,4\n" 20000 rows)
file(APPEND "${WORK}/big.csv" "${rows}${rows}${rows}")
execute_process(COMMAND ${EMULATOR} ${EXE} big.csv COMMAND head -c 1 WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE statuses OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT err MATCHES "ombrisk: cannot write to standard output: write failed: the pipe is closed")
    string(APPEND problems "a broken pipe: standard error is:\n${err}\n")
endif()

if(BITS EQUAL 32)
    execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE header)
    if(NOT header MATCHES "large address aware")
        string(APPEND problems "the 32-bit exe is not large-address-aware\n")
    endif()
endif()

if(problems)
    message(FATAL_ERROR "${problems}")
endif()
