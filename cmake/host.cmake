# The host build: the same library over the simulated machine, its tests, and the ncdetect tool. When the
# mingw-w64 cross compiler is there, the Windows build is made beside it and checked under Wine.
find_package(GTest REQUIRED)
find_package(CLI11 REQUIRED)

option(ORVNCDET_SANITIZE "Also build the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer" ON)

# The rooms as libraries. OrvNcDet itself (common/, detect/, modules/, res/) carries no simulator: on the
# host its platform calls are answered by the simulated machine, a library of its own beside it.
function(add_orvncdet_library name)
  add_library(${name} STATIC ${ORVNCDET_SOURCES})
  add_library(${name}_sim STATIC sim/seam.cpp ${SIM_HARDWARE_SOURCES})
  add_library(${name}_platform INTERFACE)
  target_link_libraries(${name}_platform INTERFACE ${name} ${name}_sim)
endfunction()

add_orvncdet_library(orvncdet_host)
# Machine profiles: what a simulated machine holds, read from files people write, and its writers.
add_library(orvncdet_machine STATIC machine/reg_file.cpp machine/profile_reader.cpp machine/profile_hardware.cpp machine/profile_apply.cpp machine/files.cpp machine/described_hardware.cpp
  machine/hardware_recording.cpp machine/recording_format.cpp machine/recording_text.cpp)

# ncdetect's own logic, in the tool and in the unit tests that give it expected reports.
set(NCDETECT_CORE_SOURCES ${CALL_WORDS_SOURCES} ${SETUP_SOURCES} ncdetect/run.cpp ${EXPLAIN_SOURCES} ${REPORT_SOURCES}
  explain/agreement.cpp ncdetect/run_recording.cpp ncdetect/compare.cpp ncdetect/machines_compared.cpp ncdetect/comparison_page.cpp
  ncdetect/certify.cpp ncdetect/cli.cpp)
add_library(ncdetect_core STATIC ${NCDETECT_CORE_SOURCES})
target_link_libraries(ncdetect_core PUBLIC orvncdet_machine CLI11::CLI11)

# What only the tests, benchmarks and fuzzers share.
add_library(orvncdet_testkit STATIC testkit/registry_fixtures.cpp)

set(UNIT_TEST_SOURCES
  tests/unit/calls/call_log_test.cpp
  tests/unit/calls/describe_call_test.cpp
  tests/unit/calls/hardware_calls_test.cpp
  tests/unit/ncdetect/report_test.cpp
  tests/unit/explain/explanation_test.cpp
  tests/unit/explain/owner_words_test.cpp
  tests/unit/explain/verification_story_test.cpp
  tests/unit/explain/verification_values_test.cpp
  tests/unit/explain/machine_bytes_test.cpp
  tests/unit/report/json_doc_test.cpp
  tests/unit/report/machine_page_test.cpp
  tests/unit/ncdetect/every_output_test.cpp
  tests/unit/ncdetect/whole_outputs_test.cpp
  tests/conformance/config_lists.cpp
  tests/conformance/catalogue_cases.cpp
  tests/conformance/registry_cases.cpp
  tests/conformance/hardware_cases.cpp
  tests/unit/modules/serial_eeprom_test.cpp
  tests/unit/common/param_strings_test.cpp
  tests/unit/detect/dispatch_test.cpp
  tests/unit/detect/conformance_test.cpp
  tests/unit/common/hardware_description_test.cpp
  tests/unit/common/installed_check_test.cpp
  tests/unit/detect/fault_sweep_test.cpp
  tests/unit/sim/registry_test.cpp
  tests/unit/sim/hardware_test.cpp
  tests/unit/machine/reg_file_test.cpp
  tests/unit/machine/profile_test.cpp
  tests/unit/detect/misuse_test.cpp
  tests/unit/detect/cost_test.cpp
  tests/unit/ncdetect/recording_test.cpp
  tests/unit/ncdetect/recorded_checks_test.cpp
  tests/unit/machine/recording_format_test.cpp
  tests/unit/machine/recording_reading_test.cpp
  tests/unit/machine/replay_left_test.cpp
  tests/unit/machine/replay_answers_test.cpp
  tests/unit/ncdetect/comparison_test.cpp
  tests/unit/ncdetect/compare_differences_test.cpp
  tests/unit/ncdetect/compare_walks_and_runs_test.cpp
  tests/unit/ncdetect/compare_changes_test.cpp
  tests/unit/ncdetect/notes_of_fewer_types_test.cpp
  tests/unit/ncdetect/buses_to_search_test.cpp
  tests/unit/text/words_and_numbers_test.cpp
  tests/unit/text/utf8_and_counts_test.cpp
  tests/unit/text/eisa_id_letters_test.cpp
  tests/unit/setup/detection_test.cpp
  tests/unit/ncdetect/certify_test.cpp
  tests/unit/setup/one_card_test.cpp
  tests/unit/detect/leave_the_machine_as_found.cpp
)

enable_testing()
include(GoogleTest)

# The fault sweep reads the example machines when it runs.
set_property(SOURCE tests/unit/detect/fault_sweep_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             EXAMPLE_MACHINES_DIR="${PROJECT_SOURCE_DIR}/examples/machines")
set_property(SOURCE tests/unit/ncdetect/recording_test.cpp tests/unit/ncdetect/recorded_checks_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             EXAMPLE_MACHINES_DIR="${PROJECT_SOURCE_DIR}/examples/machines")
# The explanation's tests run the example machines and profiles of their own.
set_property(SOURCE tests/unit/explain/explanation_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             EXAMPLE_MACHINES_DIR="${PROJECT_SOURCE_DIR}/examples/machines" TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE ncdetect_core orvncdet_testkit orvncdet_machine GTest::gtest_main orvncdet_host_platform)
gtest_discover_tests(unit_tests TEST_PREFIX "host.")

if(ORVNCDET_SANITIZE)
  set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_orvncdet_library(orvncdet_sanitized)
  target_compile_options(orvncdet_sanitized PRIVATE ${SANITIZE_FLAGS})
  target_compile_options(orvncdet_sanitized_sim PRIVATE ${SANITIZE_FLAGS})
  # The tool's own logic is sanitized with the tests that drive it.
  add_library(ncdetect_core_sanitized STATIC ${NCDETECT_CORE_SOURCES})
  target_compile_options(ncdetect_core_sanitized PRIVATE ${SANITIZE_FLAGS})
  target_link_libraries(ncdetect_core_sanitized PUBLIC orvncdet_machine CLI11::CLI11)
  add_executable(unit_tests_sanitized ${UNIT_TEST_SOURCES})
  target_compile_options(unit_tests_sanitized PRIVATE ${SANITIZE_FLAGS})
  target_link_options(unit_tests_sanitized PRIVATE ${SANITIZE_FLAGS})
  target_link_libraries(unit_tests_sanitized PRIVATE ncdetect_core_sanitized orvncdet_testkit orvncdet_machine GTest::gtest_main
    orvncdet_sanitized_platform)
  # In shards that run side by side, each a program of its own: every SANITIZED_SHARDS-th test of the list.
  set(SANITIZED_SHARDS 8)
  math(EXPR last_shard "${SANITIZED_SHARDS} - 1")
  foreach(shard RANGE ${last_shard})
    math(EXPR number "${shard} + 1")
    add_test(NAME sanitized.unit_tests.${number}_of_${SANITIZED_SHARDS} COMMAND unit_tests_sanitized)
    set_tests_properties(sanitized.unit_tests.${number}_of_${SANITIZED_SHARDS} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${SANITIZED_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endif()

add_executable(ncdetect ncdetect/main.cpp)
target_link_libraries(ncdetect PRIVATE ncdetect_core orvncdet_host_platform)

# Benchmarks measure; nothing gates on their times. tools/bench.sh builds them for release and runs them.
find_package(benchmark REQUIRED)
add_executable(detection_bench bench/detection_bench.cpp)
target_link_libraries(detection_bench PRIVATE orvncdet_testkit ncdetect_core orvncdet_machine benchmark::benchmark orvncdet_host_platform)
# One piece of a detection, counted: its platform calls, and the most heap it holds. The seam's two allocation
# calls are wrapped so that the program sees every block the library takes, with its size. Callgrind runs
# the same piece in a program without the wrapping, whose work would count as the library's.
add_executable(detection_cost bench/detection_cost.cpp)
target_link_libraries(detection_cost PRIVATE orvncdet_testkit ncdetect_core orvncdet_machine orvncdet_host_platform)
target_compile_definitions(detection_cost PRIVATE WATCH_THE_HEAP=1)
target_link_options(detection_cost PRIVATE -Wl,--wrap=_Z14PlatformMallocj -Wl,--wrap=_Z12PlatformFreePv)
add_executable(detection_cost_for_callgrind bench/detection_cost.cpp)
target_link_libraries(detection_cost_for_callgrind PRIVATE orvncdet_testkit ncdetect_core orvncdet_machine orvncdet_host_platform)
# What a whole run of the tool holds in memory: its call log per call and its peak heap. The program counts
# every allocation it makes, so it is a program of its own.
add_executable(run_memory_bench bench/run_memory.cpp)
target_link_libraries(run_memory_bench PRIVATE ncdetect_core orvncdet_machine benchmark::benchmark orvncdet_host_platform)

# The walls between the rooms hold: each room's include root reaches what ARCHITECTURE.md allows and no more.
add_test(NAME host.rooms_walls_hold COMMAND ${PROJECT_SOURCE_DIR}/tests/rooms/walls_hold.sh ${CMAKE_CXX_COMPILER}
         ${CMAKE_BINARY_DIR}/rooms)

# A bad machine profile is refused with the file and line of its first problem.
add_test(NAME host.ncdetect_refuses_a_bad_profile
         COMMAND ncdetect --machine ${PROJECT_SOURCE_DIR}/tests/data/bad-bus.toml)
set_tests_properties(host.ncdetect_refuses_a_bad_profile PROPERTIES
  WILL_FAIL ON)
add_test(NAME host.ncdetect_names_the_problem
         COMMAND sh -c "\"$0\" --machine \"$1\" 2>&1 || true" $<TARGET_FILE:ncdetect> ${PROJECT_SOURCE_DIR}/tests/data/bad-bus.toml)
set_tests_properties(host.ncdetect_names_the_problem PROPERTIES
  PASS_REGULAR_EXPRESSION "bad-bus.toml:7: bus interface must be Isa, Eisa, MicroChannel or PCIBus")

add_test(NAME host.showcase_finds_every_type
         COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/showcase_finds_every_type.sh $<TARGET_FILE:ncdetect>
                 ${PROJECT_SOURCE_DIR}/examples/machines/showcase.toml)

# The corpus of recorded machines (tests/corpus/, tools/corpus.py): every recording replayed, its answers those its
# sidecar expects.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME host.corpus_checks
         COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/corpus_checks.sh ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/corpus.py
         $<TARGET_FILE:ncdetect> ${PROJECT_SOURCE_DIR}/examples/machines/isa-desktop.toml)
add_test(NAME host.corpus COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/corpus.py check --ncdetect $<TARGET_FILE:ncdetect>
         ${PROJECT_SOURCE_DIR}/tests/corpus)
# The committed corpus is what its script makes: remade from its seed into a temporary folder by this build's
# ncdetect, every file the same byte for byte (each one that differs, is missing or is extra, named).
add_test(NAME host.corpus_is_what_its_script_makes
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/corpus.py remade --ncdetect $<TARGET_FILE:ncdetect>
         ${PROJECT_SOURCE_DIR}/tests/corpus)
add_test(NAME host.corpus_remade_names_each_difference
         COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/corpus_remade_names_each_difference.sh ${Python3_EXECUTABLE}
                 ${PROJECT_SOURCE_DIR}/tools/corpus.py $<TARGET_FILE:ncdetect> ${PROJECT_SOURCE_DIR}/tests/corpus)

# ncdetect's picture of each example machine, rendered in headless Chromium and checked through the page
# against the explanation's JSON; the pages, their screenshots and PDFs stay in build/pages.
find_program(CHROMIUM chromium)
find_package(Python3 COMPONENTS Interpreter)
if(CHROMIUM AND Python3_FOUND)
  file(GLOB PAGE_MACHINES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/machines/*.toml)
  foreach(machine ${PAGE_MACHINES})
    get_filename_component(name ${machine} NAME_WE)
    add_test(NAME host.html_page.${name}
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/browser/check_page.py --out ${CMAKE_BINARY_DIR}/pages
                     $<TARGET_FILE:ncdetect> ${machine})
    set_tests_properties(host.html_page.${name} PROPERTIES TIMEOUT 120)
  endforeach()
else()
  message(WARNING "chromium or python3 not found: ncdetect's HTML pages are not checked in a browser")
endif()

# Memcheck over the host ncdetect on every example machine, in both report formats and writing its page: no
# error, and no block left at exit, reachable or not.
find_program(VALGRIND valgrind)
if(VALGRIND)
  file(GLOB VALGRIND_MACHINES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/machines/*.toml)
  foreach(machine ${VALGRIND_MACHINES})
    get_filename_component(name ${machine} NAME_WE)
    foreach(format text json html)
      set(option "")
      if(format STREQUAL json)
        set(option --json)
      elseif(format STREQUAL html)
        set(option --html /dev/null)
      endif()
      add_test(NAME host.valgrind.${name}.${format}
               COMMAND ${VALGRIND} --tool=memcheck --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all
                       --error-exitcode=99 -q $<TARGET_FILE:ncdetect> --machine ${machine} ${option})
    endforeach()
  endforeach()
else()
  message(STATUS "valgrind not found: ncdetect is not run under memcheck")
endif()

# The Windows build, with the cross compiler.
find_program(MINGW_CXX i686-w64-mingw32-g++)
find_program(MINGW_OBJDUMP i686-w64-mingw32-objdump)
find_program(WINE wine)
if(MINGW_CXX)
  include(ExternalProject)
  set(WINDOWS_BUILD_DIR ${CMAKE_BINARY_DIR}/windows)
  ExternalProject_Add(windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${WINDOWS_BUILD_DIR}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.toolchain.cmake
               -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  set(ORVNCDET_DLL ${WINDOWS_BUILD_DIR}/OrvNcDet.dll)
  # What a Windows program that loads OrvNcDet.dll needs beside it under Wine, as run_under_wine.sh takes it.
  set(WINE_DLLS ${ORVNCDET_DLL}:${WINDOWS_BUILD_DIR}/netdtect.dll)

  add_test(NAME windows.dll_image
           COMMAND ${PROJECT_SOURCE_DIR}/tests/pe/check_dll.sh ${MINGW_OBJDUMP} ${ORVNCDET_DLL}
                   ${ORVNCDET_FILE_VERSION} ${ORVNCDET_PRODUCT_VERSION}
                   ${WINDOWS_BUILD_DIR}/ncdetect.exe ${WINDOWS_BUILD_DIR}/conformance.exe)
  add_test(NAME windows.same_dll_from_two_folders
           COMMAND ${PROJECT_SOURCE_DIR}/tests/pe/same_dll_from_two_folders.sh ${PROJECT_SOURCE_DIR} ${ORVNCDET_DLL})
  # The release archive (tools/package.sh) carries the very DLL these tests check.
  add_test(NAME windows.release_archive
           COMMAND ${PROJECT_SOURCE_DIR}/tools/package.sh --from ${CMAKE_BINARY_DIR} --check ${ORVNCDET_DLL}
                   ${CMAKE_BINARY_DIR}/release)
  # The archive of one commit is the same wherever and whenever it is built and packed: two clean builds in
  # two folders, packed at two times, give the tested build's archive byte for byte.
  add_test(NAME windows.release_archive_reproducible
           COMMAND ${PROJECT_SOURCE_DIR}/tests/pe/release_archive_reproducible.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(windows.release_archive_reproducible PROPERTIES TIMEOUT 1500)
  # What the archive's documents name is in the archive.
  add_test(NAME windows.release_archive_documents
           COMMAND ${PROJECT_SOURCE_DIR}/tests/pe/release_archive_documents.sh ${CMAKE_BINARY_DIR})
  # ncdetect-wine's prefix: where it is, when it is made and marked, and what Wine is handed (Wine played by
  # two scripts, so that it runs without Wine too).
  add_test(NAME windows.wrapper_prefix COMMAND ${PROJECT_SOURCE_DIR}/tests/win/wrapper_prefix.sh ${PROJECT_SOURCE_DIR})
  if(WINE)
    set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    add_test(NAME windows.conformance_under_wine
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/run_under_wine.sh ${WINE_PREFIX} ${WINE_DLLS}
                     ${WINDOWS_BUILD_DIR}/conformance.exe)
    # The same report from the host tool and from ncdetect.exe with the real DLL, for every example machine.
    file(GLOB EXAMPLE_MACHINES ${PROJECT_SOURCE_DIR}/examples/machines/*.toml)
    set(WINE_TESTS windows.conformance_under_wine)
    foreach(machine ${EXAMPLE_MACHINES})
      get_filename_component(name ${machine} NAME_WE)
      # The explanations hold every platform call and its answer: both builds must see the same.
      foreach(format text json explain explain-json)
        set(option "")
        if(format STREQUAL json)
          set(option --json)
        elseif(format STREQUAL explain)
          set(option --explain)
        elseif(format STREQUAL explain-json)
          set(option --explain --json)
        endif()
        add_test(NAME windows.same_report.${name}.${format}
                 COMMAND ${PROJECT_SOURCE_DIR}/tests/win/same_report.sh ${WINE_PREFIX} ${WINE_DLLS}
                         ${WINDOWS_BUILD_DIR}/ncdetect.exe $<TARGET_FILE:ncdetect> ${machine} ${option})
        list(APPEND WINE_TESTS windows.same_report.${name}.${format})
      endforeach()
      # The picture of the machine, written by both builds from the calls each saw.
      add_test(NAME windows.same_page.${name}
               COMMAND ${PROJECT_SOURCE_DIR}/tests/win/same_page.sh ${WINE_PREFIX} ${WINE_DLLS}
                       ${WINDOWS_BUILD_DIR}/ncdetect.exe $<TARGET_FILE:ncdetect> ${machine})
      list(APPEND WINE_TESTS windows.same_page.${name})
      # Recorded under Wine, replayed on the host and under Wine: the same report and explanation.
      add_test(NAME windows.record_replay.${name}
               COMMAND ${PROJECT_SOURCE_DIR}/tests/win/record_replay.sh ${WINE_PREFIX} ${WINE_DLLS}
                       ${WINDOWS_BUILD_DIR}/ncdetect.exe $<TARGET_FILE:ncdetect> ${machine})
      list(APPEND WINE_TESTS windows.record_replay.${name})
    endforeach()
    # ncdetect.exe's recording and page are written whole or not at all: a refused run leaves them as they were.
    add_test(NAME windows.outputs_whole
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/outputs_whole.sh ${WINE_PREFIX} ${WINE_DLLS}
                     ${WINDOWS_BUILD_DIR}/ncdetect.exe ${PROJECT_SOURCE_DIR})
    list(APPEND WINE_TESTS windows.outputs_whole)
    # Two builds of the library compared on every example machine and on a recording.
    add_test(NAME windows.compare_libraries
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/compare_libraries.sh ${WINE_PREFIX} ${WINE_DLLS}
                     ${WINDOWS_BUILD_DIR}/ncdetect.exe ${WINDOWS_BUILD_DIR}/variant/OrvNcDet.dll
                     ${PROJECT_SOURCE_DIR}/examples/machines)
    list(APPEND WINE_TESTS windows.compare_libraries)
    # One verdict on a build: the contract's cases and the corpus's machines, the shipped DLL and the variant.
    add_test(NAME windows.certify
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/certify.sh ${WINE_PREFIX} ${WINDOWS_BUILD_DIR} ${PROJECT_SOURCE_DIR})
    list(APPEND WINE_TESTS windows.certify)
    # The corpus replayed under Wine with the real DLL: every recording's answers as expected.
    add_test(NAME windows.corpus
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/corpus_under_wine.sh ${WINE_PREFIX} ${WINE_DLLS}
                     ${WINDOWS_BUILD_DIR}/ncdetect.exe ${PROJECT_SOURCE_DIR})
    list(APPEND WINE_TESTS windows.corpus)
    # A configuration a person typed in, and every call of a whole detection.
    set(ISA_DESKTOP ${PROJECT_SOURCE_DIR}/examples/machines/isa-desktop.toml)
    add_test(NAME windows.same_report.verify
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/same_report.sh ${WINE_PREFIX} ${WINE_DLLS}
                     ${WINDOWS_BUILD_DIR}/ncdetect.exe $<TARGET_FILE:ncdetect> ${ISA_DESKTOP} --explain
                     --verify MSORVMPATE --bus Isa:0 IOLOCATION=0x1a20 DMACHANNEL=6 INTERRUPTNUMBER=9)
    add_test(NAME windows.same_report.trace
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/same_report.sh ${WINE_PREFIX} ${WINE_DLLS}
                     ${WINDOWS_BUILD_DIR}/ncdetect.exe $<TARGET_FILE:ncdetect> ${ISA_DESKTOP} --trace)
    # Without a profile ncdetect.exe reports the machine it runs on, from that machine's registry.
    add_test(NAME windows.ncdetect_reads_this_machine
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/ncdetect_this_machine.sh ${WINE_PREFIX} ${WINE_DLLS}
                     ${WINDOWS_BUILD_DIR}/ncdetect.exe)
    # The release archive, unpacked, runs under Wine as it stands: the stand-in from its wine folder.
    add_test(NAME windows.release_archive_under_wine
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/release_archive_runs.sh ${WINE_PREFIX} ${CMAKE_BINARY_DIR})
    list(APPEND WINE_TESTS windows.same_report.verify windows.same_report.trace windows.ncdetect_reads_this_machine
         windows.release_archive_under_wine)
    # One run at a time on the prefix's registry: a guard another run holds refuses, one a killed run left is taken.
    add_test(NAME windows.guard_taken
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/guard_taken.sh ${WINE_PREFIX} ${WINDOWS_BUILD_DIR} ${PROJECT_SOURCE_DIR})
    list(APPEND WINE_TESTS windows.guard_taken)
    # ncdetect.exe --machine gives back every key and value of the prefix it writes, also after a run killed
    # halfway; the test gives a prefix of its own keys of its own.
    add_test(NAME windows.registry_given_back
             COMMAND ${PROJECT_SOURCE_DIR}/tests/win/registry_given_back.sh ${CMAKE_BINARY_DIR}/wineprefix-registry
                     ${WINDOWS_BUILD_DIR} ${PROJECT_SOURCE_DIR})
    set_tests_properties(windows.registry_given_back PROPERTIES TIMEOUT 600)
    # One prefix, one Wine server: the Wine tests take turns.
    set_tests_properties(${WINE_TESTS} PROPERTIES TIMEOUT 600 RESOURCE_LOCK wineprefix)
  else()
    message(WARNING "wine not found: the DLL is built but not run")
  endif()
else()
  message(WARNING "i686-w64-mingw32-g++ not found: the Windows DLL is not built")
endif()
include(cmake/fuzz.cmake)
