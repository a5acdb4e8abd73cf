# Coverage-guided fuzzers (libFuzzer) for the parsers of outside data: the configuration lists the setup
# passes in, the registry data of the hardware description and of the installed network cards, machine
# profiles, and the answers of the hardware itself.
#
# libFuzzer comes with clang while the host build compiles with g++, so the fuzzers are built beside it by
# commands of their own, without touching the main compiler. Each fuzzer runs as one ctest test over its
# seed corpus for a fixed number of inputs.
find_program(FUZZ_CXX NAMES clang++-14 clang++)
if(NOT FUZZ_CXX)
  message(STATUS "clang++ not found: the fuzzers are not built and no fuzz tests are added")
  return()
endif()

set(FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set(FUZZ_SANITIZERS address,undefined)

# Some clang installations lack the fuzzer runtime; ask once per compiler.
if(NOT FUZZ_LINK_CHECKED_WITH STREQUAL FUZZ_CXX)
  set(probe_dir ${FUZZ_DIR}/link-check)
  file(WRITE ${probe_dir}/probe.cpp
    "#include <stddef.h>\n#include <stdint.h>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(
    COMMAND ${FUZZ_CXX} -fsanitize=fuzzer,${FUZZ_SANITIZERS} ${probe_dir}/probe.cpp -o ${probe_dir}/probe
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(links ON)
  else()
    set(links OFF)
  endif()
  set(FUZZ_LINKS ${links} CACHE INTERNAL "Whether FUZZ_CXX links -fsanitize=fuzzer")
  set(FUZZ_LINK_CHECKED_WITH ${FUZZ_CXX} CACHE INTERNAL "The compiler FUZZ_LINKS was found for")
endif()
if(NOT FUZZ_LINKS)
  message(STATUS "${FUZZ_CXX} cannot link -fsanitize=fuzzer: the fuzzers are not built and no fuzz tests are added")
  return()
endif()

# The project's warning set: warnings are errors here too.
set(FUZZ_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)
set(FUZZ_COMPILE_FLAGS -std=c++20 -I${GENERATED_INCLUDE_DIR} -O2 -g -fno-omit-frame-pointer
    -fsanitize=${FUZZ_SANITIZERS} -fno-sanitize-recover=undefined ${FUZZ_WARNINGS})
# Coverage guides the fuzzers through the code under test (the library, the harnesses, the profile reader),
# not through the simulated machine around it: its branches would only add noise and time to every input.
set(FUZZ_GUIDED -fsanitize=fuzzer-no-link)
set(FUZZ_LINK_FLAGS -fsanitize=fuzzer,${FUZZ_SANITIZERS} -fno-sanitize-recover=undefined)

# Compiles one source (relative to the project) into an object of the fuzz build; `variant` tells apart two
# objects of the same source, and further arguments are compiler flags. Header dependencies come from the
# compiler's depfile. add_fuzz_object instruments the object for coverage, add_unguided_object does not.
function(compile_fuzz_object out source variant)
  string(MAKE_C_IDENTIFIER "${source}${variant}" name)
  set(object ${FUZZ_DIR}/obj/${name}.o)
  room_of(room ${source})
  room_root(root ${room})
  add_custom_command(OUTPUT ${object}
    COMMAND ${FUZZ_CXX} ${FUZZ_COMPILE_FLAGS} -I${root} ${ARGN} -MD -MF ${object}.d
            -c ${PROJECT_SOURCE_DIR}/${source} -o ${object}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${source} for the fuzzers"
    VERBATIM)
  set(${out} ${object} PARENT_SCOPE)
endfunction()
function(add_fuzz_object out source variant)
  compile_fuzz_object(object ${source} "${variant}" ${FUZZ_GUIDED} ${ARGN})
  set(${out} ${object} PARENT_SCOPE)
endfunction()
function(add_unguided_object out source variant)
  compile_fuzz_object(object ${source} "${variant}" -O2 ${ARGN})
  set(${out} ${object} PARENT_SCOPE)
endfunction()

set(FUZZ_LIBRARY_OBJECTS)
foreach(source ${ORVNCDET_SOURCES})
  add_fuzz_object(object ${source} "")
  list(APPEND FUZZ_LIBRARY_OBJECTS ${object})
endforeach()
foreach(source ${SIM_HARDWARE_SOURCES})
  add_unguided_object(object ${source} "")
  list(APPEND FUZZ_LIBRARY_OBJECTS ${object})
endforeach()
add_unguided_object(FUZZ_FIXTURES_OBJECT testkit/registry_fixtures.cpp "")
add_unguided_object(FUZZ_SIM_OBJECT sim/seam.cpp "")
# The registry fuzzer puts its own PlatformRegQueryValue in front of the simulator's, to mark the bytes
# past those a read returned as unaddressable, and its own allocator, which need not fill the blocks; the
# simulator's definitions are renamed for it.
add_unguided_object(FUZZ_SIM_BEHIND_GUARD_OBJECT sim/seam.cpp "_behind_guard"
  -DPlatformRegQueryValue=SimulatedRegQueryValue -DPlatformMalloc=SimulatedMalloc -DPlatformFree=SimulatedFree)
# The hardware fuzzer answers the detection library's calls, the look-ups of its PCI entry point and the
# registry itself; the simulator's definitions are renamed, and it still reaches them to record the example
# machines.
add_unguided_object(FUZZ_SIM_BEHIND_HARDWARE_OBJECT sim/seam.cpp "_behind_hardware"
  -DPlatformCheckPortUsage=SimulatedCheckPortUsage -DPlatformReadPortUchar=SimulatedReadPortUchar
  -DPlatformWritePortUchar=SimulatedWritePortUchar -DPlatformGetModuleHandle=SimulatedGetModuleHandle
  -DPlatformGetProcAddress=SimulatedGetProcAddress -DPlatformRegOpenKey=SimulatedRegOpenKey
  -DPlatformRegEnumKey=SimulatedRegEnumKey -DPlatformRegQueryValue=SimulatedRegQueryValue
  -DPlatformRegCloseKey=SimulatedRegCloseKey)

# Machine profiles, which people write. The profile reader is built as it ships, without the TOML library's
# debug assertions: they are stricter than its parser, which reports those inputs as errors. So is the reader
# of a recording's tables.
add_fuzz_object(FUZZ_REG_FILE_OBJECT machine/reg_file.cpp "")
add_fuzz_object(FUZZ_PROFILE_OBJECT machine/profile_reader.cpp "" -DNDEBUG)
add_fuzz_object(FUZZ_PROFILE_HARDWARE_OBJECT machine/profile_hardware.cpp "" -DNDEBUG)
add_fuzz_object(FUZZ_PROFILE_APPLY_OBJECT machine/profile_apply.cpp "")
add_fuzz_object(FUZZ_FILES_OBJECT machine/files.cpp "")
add_fuzz_object(FUZZ_DESCRIBED_HARDWARE_OBJECT machine/described_hardware.cpp "")
add_fuzz_object(FUZZ_HARDWARE_RECORDING_OBJECT machine/hardware_recording.cpp "")
add_fuzz_object(FUZZ_RECORDING_FORMAT_OBJECT machine/recording_format.cpp "" -DNDEBUG)
set(FUZZ_MACHINE_OBJECTS ${FUZZ_REG_FILE_OBJECT} ${FUZZ_PROFILE_OBJECT} ${FUZZ_PROFILE_HARDWARE_OBJECT} ${FUZZ_PROFILE_APPLY_OBJECT} ${FUZZ_FILES_OBJECT} ${FUZZ_DESCRIBED_HARDWARE_OBJECT}
  ${FUZZ_HARDWARE_RECORDING_OBJECT} ${FUZZ_RECORDING_FORMAT_OBJECT})

# ncdetect's detection and its explanation, which the explanation fuzzer holds to the library's answers. They
# are checked, not guided through: their branches and comparisons would triple every input's time in the
# fuzzer's own bookkeeping, and the inputs that reach the library's branches reach theirs.
set(FUZZ_TOOL_OBJECTS)
foreach(source ${CALL_WORDS_SOURCES} ${SETUP_SOURCES} ncdetect/run.cpp ncdetect/run_recording.cpp ${EXPLAIN_SOURCES} ${REPORT_SOURCES}
               explain/agreement.cpp)
  add_unguided_object(object ${source} "")
  list(APPEND FUZZ_TOOL_OBJECTS ${object})
endforeach()

# add_fuzzer(target SIM_OBJECT object RUNS n MAX_LEN bytes [MACHINES dir] [UNGUIDED_HARNESS]
#            [EXTRA_OBJECTS ...]): builds tests/fuzz/<target>.cpp with the library and adds the test
# fuzz.<target> over tests/fuzz/corpus/<target>, and over seeds the fuzzer writes from the machine profiles in
# `dir` when that is given. UNGUIDED_HARNESS leaves the harness out of the coverage that guides the fuzzer.
function(add_fuzzer target)
  cmake_parse_arguments(FUZZER "UNGUIDED_HARNESS" "SIM_OBJECT;RUNS;MAX_LEN;MACHINES" "EXTRA_OBJECTS" ${ARGN})
  if(FUZZER_UNGUIDED_HARNESS)
    add_unguided_object(harness tests/fuzz/${target}.cpp "")
  else()
    add_fuzz_object(harness tests/fuzz/${target}.cpp "")
  endif()
  set(binary ${FUZZ_DIR}/${target})
  set(objects ${harness} ${FUZZ_LIBRARY_OBJECTS} ${FUZZ_FIXTURES_OBJECT} ${FUZZER_SIM_OBJECT} ${FUZZER_EXTRA_OBJECTS})
  add_custom_command(OUTPUT ${binary}
    COMMAND ${FUZZ_CXX} ${FUZZ_LINK_FLAGS} ${objects} -o ${binary}
    DEPENDS ${objects}
    COMMENT "Linking fuzzer ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${binary})
  add_test(NAME fuzz.${target}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/fuzz/run_fuzzer.sh ${binary}
                   ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${target} ${FUZZER_RUNS} ${FUZZER_MAX_LEN}
                   ${FUZZ_DIR}/artifacts/${target} ${FUZZER_MACHINES})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz)
endfunction()

add_fuzzer(config_list_fuzz SIM_OBJECT ${FUZZ_SIM_OBJECT} RUNS 15000 MAX_LEN 512)
add_fuzzer(registry_blob_fuzz SIM_OBJECT ${FUZZ_SIM_BEHIND_GUARD_OBJECT} RUNS 20000 MAX_LEN 4096)
add_fuzzer(machine_profile_fuzz SIM_OBJECT ${FUZZ_SIM_OBJECT} RUNS 20000 MAX_LEN 2048
           EXTRA_OBJECTS ${FUZZ_MACHINE_OBJECTS})
# The hardware answers from the input; seeded with what the example machines' boards answer. The harness
# answers every call the library makes, and its own branches would only guide the fuzzer through itself.
add_fuzzer(hardware_fuzz SIM_OBJECT ${FUZZ_SIM_BEHIND_HARDWARE_OBJECT} RUNS 10000 MAX_LEN 65536 UNGUIDED_HARNESS
           MACHINES ${PROJECT_SOURCE_DIR}/examples/machines EXTRA_OBJECTS ${FUZZ_MACHINE_OBJECTS} ${FUZZ_TOOL_OBJECTS})
# The tool's whole detection and its explanation, over registry data, hardware answers and failing calls from
# the input, on the simulated machine; seeded with the example machines' registry data and answers. The
# harness is unguided as the hardware target's is: it comes first in the link, so the copies of the inline
# code it shares with the tool (the call log's vectors and strings, the run's templates) are the ones the
# tool runs, and guided copies would count every comparison of the tool's copying and formatting.
add_fuzzer(explanation_fuzz SIM_OBJECT ${FUZZ_SIM_OBJECT} RUNS 2000 MAX_LEN 65536 UNGUIDED_HARNESS
           MACHINES ${PROJECT_SOURCE_DIR}/examples/machines EXTRA_OBJECTS ${FUZZ_MACHINE_OBJECTS} ${FUZZ_TOOL_OBJECTS})

# The whole tool, through its own entry on the host platform, on fuzzed profiles, registry side files and
# recordings, in every output mode (text, JSON, the page, the recording read back). The tool is checked, not
# guided through, as for the registry and hardware targets; the profile reader and the export reader guide it.
set(FUZZ_NCDETECT_OBJECTS)
foreach(source machine/recording_text.cpp ncdetect/cli.cpp ncdetect/compare.cpp ncdetect/machines_compared.cpp ncdetect/comparison_page.cpp
               ncdetect/certify.cpp)
  add_unguided_object(object ${source} "")
  list(APPEND FUZZ_NCDETECT_OBJECTS ${object})
endforeach()
add_fuzzer(ncdetect_outputs_fuzz SIM_OBJECT ${FUZZ_SIM_OBJECT} RUNS 3000 MAX_LEN 8192 UNGUIDED_HARNESS
           EXTRA_OBJECTS ${FUZZ_NCDETECT_OBJECTS} ${FUZZ_TOOL_OBJECTS} ${FUZZ_MACHINE_OBJECTS})
