# The host build: the same library over the simulated machine, its tests, and the ncdetect tool. When the
# mingw-w64 cross compiler is there, the Windows build is made beside it and checked under Wine.
find_package(GTest REQUIRED)
find_package(CLI11 REQUIRED)

option(ORVNCDET_SANITIZE "Also build the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer" ON)

function(add_orvncdet_library name)
  add_library(${name} STATIC ${ORVNCDET_SOURCES} sim/sim.cpp ${SIM_HARDWARE_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

add_orvncdet_library(orvncdet_host)
# Machine profiles: what a simulated machine holds, read from files people write.
add_library(orvncdet_machine STATIC tools/machine/reg_file.cpp tools/machine/profile.cpp)
target_include_directories(orvncdet_machine PUBLIC ${PROJECT_SOURCE_DIR})

set(UNIT_TEST_SOURCES
  tests/conformance/config_lists.cpp
  tests/conformance/catalogue_cases.cpp
  tests/conformance/registry_fixtures.cpp
  tests/conformance/registry_cases.cpp
  tests/conformance/hardware_cases.cpp
  tests/unit/serial_eeprom_test.cpp
  tests/unit/param_strings_test.cpp
  tests/unit/dispatch_test.cpp
  tests/unit/conformance_test.cpp
  tests/unit/hardware_description_test.cpp
  tests/unit/installed_check_test.cpp
  tests/unit/fault_sweep_test.cpp
  tests/unit/sim_registry_test.cpp
  tests/unit/sim_hardware_test.cpp
  tests/unit/reg_file_test.cpp
  tests/unit/profile_test.cpp
)

enable_testing()
include(GoogleTest)

add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE orvncdet_host orvncdet_machine GTest::gtest_main)
gtest_discover_tests(unit_tests TEST_PREFIX "host.")

if(ORVNCDET_SANITIZE)
  set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_orvncdet_library(orvncdet_sanitized)
  target_compile_options(orvncdet_sanitized PRIVATE ${SANITIZE_FLAGS})
  add_executable(unit_tests_sanitized ${UNIT_TEST_SOURCES})
  target_compile_options(unit_tests_sanitized PRIVATE ${SANITIZE_FLAGS})
  target_link_options(unit_tests_sanitized PRIVATE ${SANITIZE_FLAGS})
  target_link_libraries(unit_tests_sanitized PRIVATE orvncdet_sanitized orvncdet_machine GTest::gtest_main)
  add_test(NAME sanitized.unit_tests COMMAND unit_tests_sanitized)
endif()

add_executable(ncdetect tools/ncdetect/main.cpp tools/ncdetect/report.cpp tools/ncdetect/detection.cpp)
target_link_libraries(ncdetect PRIVATE orvncdet_host orvncdet_machine CLI11::CLI11)

# Benchmarks measure; nothing gates on their times. Run build/detection_bench.
find_package(benchmark REQUIRED)
add_executable(detection_bench bench/detection_bench.cpp tests/conformance/registry_fixtures.cpp)
target_link_libraries(detection_bench PRIVATE orvncdet_host benchmark::benchmark)

# A bad machine profile is refused with the file and line of its first problem.
add_test(NAME host.ncdetect_refuses_a_bad_profile
         COMMAND ncdetect --machine ${PROJECT_SOURCE_DIR}/tests/data/bad-bus.toml)
set_tests_properties(host.ncdetect_refuses_a_bad_profile PROPERTIES
  WILL_FAIL ON)
add_test(NAME host.ncdetect_names_the_problem
         COMMAND sh -c "$<TARGET_FILE:ncdetect> --machine ${PROJECT_SOURCE_DIR}/tests/data/bad-bus.toml 2>&1 || true")
set_tests_properties(host.ncdetect_names_the_problem PROPERTIES
  PASS_REGULAR_EXPRESSION "bad-bus.toml:7: bus interface must be Isa, Eisa, MicroChannel or PCIBus")

add_test(NAME host.showcase_finds_every_type
         COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/showcase_finds_every_type.sh $<TARGET_FILE:ncdetect>
                 ${PROJECT_SOURCE_DIR}/examples/machines/showcase.toml)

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
           COMMAND ${PROJECT_SOURCE_DIR}/tests/pe/check_dll.sh ${MINGW_OBJDUMP} ${ORVNCDET_DLL})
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
      foreach(format text json)
        set(option "")
        if(format STREQUAL json)
          set(option --json)
        endif()
        add_test(NAME windows.same_report.${name}.${format}
                 COMMAND ${PROJECT_SOURCE_DIR}/tests/win/same_report.sh ${WINE_PREFIX} ${WINE_DLLS}
                         ${WINDOWS_BUILD_DIR}/ncdetect.exe $<TARGET_FILE:ncdetect> ${machine} ${option})
        list(APPEND WINE_TESTS windows.same_report.${name}.${format})
      endforeach()
    endforeach()
    # One prefix, one Wine server: the Wine tests take turns.
    set_tests_properties(${WINE_TESTS} PROPERTIES TIMEOUT 600 RESOURCE_LOCK wineprefix)
  else()
    message(WARNING "wine not found: the DLL is built but not run")
  endif()
else()
  message(WARNING "i686-w64-mingw32-g++ not found: the Windows DLL is not built")
endif()
include(cmake/fuzz.cmake)
