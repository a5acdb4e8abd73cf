# The Windows build: OrvNcDet.dll and the Windows programs that drive it under Wine.
enable_language(RC)

# The DLL depends on nothing but the platform: no C++ runtime, no start-up code, its own entry point.
add_library(OrvNcDet SHARED ${ORVNCDET_SOURCES} platform/win32.cpp res/version.rc res/OrvNcDet.def)
target_include_directories(OrvNcDet PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(OrvNcDet PRIVATE
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector)
target_link_options(OrvNcDet PRIVATE
  -nostdlib -nostartfiles
  -Wl,--entry,_NcDetectInitialInit@12
  -Wl,--subsystem,windows:4.0
  -Wl,--major-os-version,4 -Wl,--minor-os-version,0
  -Wl,--disable-auto-import -Wl,--no-insert-timestamp)
target_link_libraries(OrvNcDet PRIVATE advapi32 user32 kernel32 msvcrt gcc)
set_target_properties(OrvNcDet PROPERTIES PREFIX "" OUTPUT_NAME OrvNcDet)

# Test programs are ordinary Windows programs: the C++ runtime linked in, so Wine needs no extra DLLs.
set(WINDOWS_PROGRAM_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
# GCC 12 warns wrongly about overlapping copies inside std::string at -O3 (its bug 105329); the DLL itself
# uses no std::string and keeps every warning.
set(WINDOWS_PROGRAM_COMPILE_OPTIONS -Wno-restrict)

add_executable(conformance tests/win/conformance_main.cpp tests/conformance/config_lists.cpp tests/conformance/catalogue_cases.cpp
  tests/conformance/registry_cases.cpp tests/conformance/registry_fixtures.cpp)
target_compile_definitions(conformance PRIVATE _WIN32_WINNT=0x0600)
target_include_directories(conformance PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(conformance PRIVATE ${WINDOWS_PROGRAM_COMPILE_OPTIONS})
target_link_options(conformance PRIVATE ${WINDOWS_PROGRAM_LINK_OPTIONS} -municode)
target_link_libraries(conformance PRIVATE advapi32)
add_dependencies(conformance OrvNcDet)

# ncdetect.exe uses the same header-only libraries as the host tool. The cross compiler must not see the
# host's whole /usr/include, so each library's own folder is linked into a folder of its own.
set(HOST_HEADER_LIBRARIES ${CMAKE_BINARY_DIR}/host-header-libraries)
foreach(library CLI nlohmann toml++)
  file(MAKE_DIRECTORY ${HOST_HEADER_LIBRARIES})
  file(CREATE_LINK /usr/include/${library} ${HOST_HEADER_LIBRARIES}/${library} SYMBOLIC)
endforeach()

add_executable(ncdetect tools/ncdetect/main_windows.cpp tools/ncdetect/report.cpp tools/ncdetect/detection.cpp
  tools/machine/profile.cpp tools/machine/reg_file.cpp)
target_include_directories(ncdetect PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(ncdetect SYSTEM PRIVATE ${HOST_HEADER_LIBRARIES})
target_compile_definitions(ncdetect PRIVATE _WIN32_WINNT=0x0600)
target_compile_options(ncdetect PRIVATE ${WINDOWS_PROGRAM_COMPILE_OPTIONS})
target_link_options(ncdetect PRIVATE ${WINDOWS_PROGRAM_LINK_OPTIONS})
target_link_libraries(ncdetect PRIVATE advapi32)
add_dependencies(ncdetect OrvNcDet)
