# The Windows build: OrvNcDet.dll and the Windows programs that drive it under Wine.
enable_language(RC)

# Nothing of the folder the sources or the build stand in goes into what is built: the names of the sources in
# the images' symbols and debug information, and any __FILE__, are those relative to the sources.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=;-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")

# OrvNcDet.dll imports netdtect.dll's port operations by their plain names, through an import library made
# from the names alone (-k drops the stdcall decoration from the names imported). dlltool names the library's
# symbols and members after the path it is given, which lands in OrvNcDet.dbg and the map: a bare name, in the
# build folder, keeps the folder out of them.
find_program(MINGW_DLLTOOL i686-w64-mingw32-dlltool REQUIRED)
set(NETDTECT_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/libnetdtect.a)
add_custom_command(OUTPUT ${NETDTECT_IMPORT_LIBRARY}
  COMMAND ${MINGW_DLLTOOL} -k -d ${PROJECT_SOURCE_DIR}/platform/netdtect.def -l libnetdtect.a
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/platform/netdtect.def
  VERBATIM)
add_custom_target(netdtect_import_library DEPENDS ${NETDTECT_IMPORT_LIBRARY})

# The DLL depends on nothing but the platform: no C++ runtime, no start-up code, its own entry point.
# Its export list is handed to the linker by a bare name, from a copy in the build folder where the linker runs:
# the map names it as it is given (LOAD OrvNcDet.def), so a path to the sources would put the clone's folder in it.
configure_file(res/OrvNcDet.def ${CMAKE_BINARY_DIR}/OrvNcDet.def COPYONLY)
add_library(OrvNcDet SHARED ${ORVNCDET_SOURCES} platform/win32.cpp res/version.rc)
target_link_options(OrvNcDet PRIVATE OrvNcDet.def)
set_property(TARGET OrvNcDet APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/OrvNcDet.def)
target_compile_options(OrvNcDet PRIVATE
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector)
target_link_options(OrvNcDet PRIVATE
  -nostdlib -nostartfiles
  -Wl,--entry,_NcDetectInitialInit@12
  -Wl,--subsystem,windows:4.0
  -Wl,--major-os-version,4 -Wl,--minor-os-version,0
  -Wl,--disable-auto-import -Wl,--no-insert-timestamp)
target_link_libraries(OrvNcDet PRIVATE ${NETDTECT_IMPORT_LIBRARY} advapi32 user32 kernel32 msvcrt gcc)
set_target_properties(OrvNcDet PROPERTIES PREFIX "" OUTPUT_NAME OrvNcDet)
add_dependencies(OrvNcDet netdtect_import_library)
# The DLL that is tested and shipped carries no symbol table: the table names the build folder, so two builds
# of one commit in two folders would differ. For reading a crash address from the field, the linker's map
# and the image with its symbols (OrvNcDet.dbg, which stripped with the PE time stamp left 0, as below, is
# OrvNcDet.dll byte for byte) stay beside it.
find_program(MINGW_STRIP i686-w64-mingw32-strip REQUIRED)
# -Xlinker hands the path over whole; in -Wl, a comma in the build folder's name would split it.
target_link_options(OrvNcDet PRIVATE -Xlinker "-Map=${CMAKE_BINARY_DIR}/OrvNcDet.map")
add_custom_command(TARGET OrvNcDet POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:OrvNcDet> ${CMAKE_BINARY_DIR}/OrvNcDet.dbg
  # strip stamps a PE image with the time unless told the time to give it; 0, as the linker leaves it
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${MINGW_STRIP} --strip-all $<TARGET_FILE:OrvNcDet>
  BYPRODUCTS ${CMAKE_BINARY_DIR}/OrvNcDet.dbg ${CMAKE_BINARY_DIR}/OrvNcDet.map
  VERBATIM)

# A second build of the DLL, only for the test of ncdetect.exe --compare: the same library over a platform
# layer that answers differently at one place of one example machine (tests/win/variant_platform.cpp). It
# lands in variant/, under the DLL's own name, as a corrected build beside the shipped one would.
add_library(OrvNcDet_variant SHARED ${ORVNCDET_SOURCES} tests/win/variant_platform.cpp res/version.rc res/OrvNcDet.def)
target_compile_options(OrvNcDet_variant PRIVATE
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector)
target_link_options(OrvNcDet_variant PRIVATE
  -nostdlib -nostartfiles -Wl,--entry,_NcDetectInitialInit@12 -Wl,--subsystem,windows:4.0
  -Wl,--disable-auto-import -Wl,--no-insert-timestamp)
target_link_libraries(OrvNcDet_variant PRIVATE ${NETDTECT_IMPORT_LIBRARY} advapi32 user32 kernel32 msvcrt gcc)
set_target_properties(OrvNcDet_variant PROPERTIES PREFIX "" OUTPUT_NAME OrvNcDet
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/variant LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/variant
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/variant)
add_dependencies(OrvNcDet_variant netdtect_import_library)

# Test programs are ordinary Windows programs: the C++ runtime linked in, so Wine needs no extra DLLs.
set(WINDOWS_PROGRAM_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
# GCC 12 warns wrongly about overlapping copies inside std::string at -O3 (its bug 105329); the DLL itself
# uses no std::string and keeps every warning.
set(WINDOWS_PROGRAM_COMPILE_OPTIONS -Wno-restrict)

# The host's board models (not its registry and the rest of its seam, sim/seam.cpp), the same sources as the host build's. The
# programs that set up a machine need only the factory-fresh boards; the boards they place live in the
# stand-in.
set(SIMULATED_BOARD_SOURCES ${SIM_HARDWARE_SOURCES})
add_library(simulated_boards STATIC ${SIMULATED_BOARD_SOURCES})
target_compile_options(simulated_boards PRIVATE ${WINDOWS_PROGRAM_COMPILE_OPTIONS})
add_library(board_factories STATIC sim/board_factories.cpp)

# The stand-in netdtect.dll: the board models behind the detection library's operations, so that
# OrvNcDet.dll runs end to end under Wine. It goes beside every program that loads OrvNcDet.dll.
add_library(netdtect_standin SHARED sim/standin/netdtect_standin.cpp sim/standin/netdtect.def)
target_compile_options(netdtect_standin PRIVATE ${WINDOWS_PROGRAM_COMPILE_OPTIONS})
# It ships in the release archive, so its header carries no link time (two links of one commit are the same).
target_link_options(netdtect_standin PRIVATE ${WINDOWS_PROGRAM_LINK_OPTIONS} -Wl,--no-insert-timestamp)
target_link_libraries(netdtect_standin PRIVATE simulated_boards)
set_target_properties(netdtect_standin PROPERTIES PREFIX "" OUTPUT_NAME netdtect)

add_executable(conformance tests/win/conformance_main.cpp tests/conformance/config_lists.cpp tests/conformance/catalogue_cases.cpp
  tests/conformance/registry_cases.cpp testkit/registry_fixtures.cpp
  tests/conformance/hardware_cases.cpp)
target_compile_definitions(conformance PRIVATE _WIN32_WINNT=0x0400)
# The release archive carries it (wine/conformance.exe), and the archive is the same wherever it is built: the
# files its failures name are written from the source tree's top (and the headers' room, in the build folder,
# is checked first), and it is linked without a time stamp, as ncdetect.exe is.
target_compile_options(conformance PRIVATE ${WINDOWS_PROGRAM_COMPILE_OPTIONS} -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                       -ffile-prefix-map=${CMAKE_BINARY_DIR}/rooms/tests/=)
target_link_options(conformance PRIVATE ${WINDOWS_PROGRAM_LINK_OPTIONS} -municode -Wl,--no-insert-timestamp)
target_link_libraries(conformance PRIVATE board_factories advapi32)
add_dependencies(conformance OrvNcDet netdtect_standin)

# ncdetect.exe uses the same header-only libraries as the host tool. The cross compiler must not see the
# host's whole /usr/include, so each library's own folder is linked into a folder of its own.
set(HOST_HEADER_LIBRARIES ${CMAKE_BINARY_DIR}/host-header-libraries)
foreach(library CLI nlohmann toml++)
  file(MAKE_DIRECTORY ${HOST_HEADER_LIBRARIES})
  file(CREATE_LINK /usr/include/${library} ${HOST_HEADER_LIBRARIES}/${library} SYMBOLIC)
endforeach()

add_executable(ncdetect ncdetect/main_windows.cpp calls/call_log.cpp ${CALL_WORDS_SOURCES} ${SETUP_SOURCES} ncdetect/run.cpp ${REPORT_SOURCES}
  ${EXPLAIN_SOURCES} ncdetect/cli.cpp
  # ncdetect.exe loads the library, so the readers of the records it shares are built in.
  common/hardware_records.cpp
  machine/profile_reader.cpp machine/profile_hardware.cpp machine/profile_apply.cpp machine/files.cpp machine/reg_file.cpp machine/described_hardware.cpp machine/hardware_recording.cpp machine/recording_format.cpp machine/recording_text.cpp
  ncdetect/run_recording.cpp ncdetect/compare.cpp ncdetect/machines_compared.cpp ncdetect/comparison_page.cpp ncdetect/certify.cpp
  ncdetect/nt4_runtime.cpp)
target_include_directories(ncdetect SYSTEM PRIVATE ${HOST_HEADER_LIBRARIES})
# conformance.exe writes its --json report with the same JSON library.
target_include_directories(conformance SYSTEM PRIVATE ${HOST_HEADER_LIBRARIES})
# CLI11's file validators would bring std::filesystem, whose calls NT 4.0 does not have.
target_compile_definitions(ncdetect PRIVATE _WIN32_WINNT=0x0400 CLI11_HAS_FILESYSTEM=0)
target_compile_options(ncdetect PRIVATE ${WINDOWS_PROGRAM_COMPILE_OPTIONS})
target_link_options(ncdetect PRIVATE ${WINDOWS_PROGRAM_LINK_OPTIONS} -Wl,--no-insert-timestamp)
target_link_libraries(ncdetect PRIVATE board_factories advapi32)
# What a run that writes a machine saves, and the giving back, from the record on disk after a stopped run too.
target_sources(ncdetect PRIVATE ncdetect/win32_restore_record.cpp ncdetect/win32_restore_giveback.cpp)
add_dependencies(ncdetect OrvNcDet netdtect_standin)
# ncdetect.exe is tested and shipped without its symbols and the debug information of the runtime linked into
# it (three fifths of its size); they stay beside it in ncdetect.dbg, which its .gnu_debuglink names, so that a
# debugger finds them. objcopy stamps a PE image with the time unless told the time to give it: 0, as the
# linker leaves it.
find_program(MINGW_OBJCOPY i686-w64-mingw32-objcopy REQUIRED)
add_custom_command(TARGET ncdetect POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${MINGW_OBJCOPY} --only-keep-debug ncdetect.exe ncdetect.dbg
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${MINGW_OBJCOPY} --strip-all --add-gnu-debuglink=ncdetect.dbg ncdetect.exe
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  BYPRODUCTS ${CMAKE_BINARY_DIR}/ncdetect.dbg
  VERBATIM)

# Gives a test's Wine prefix registry keys of its own, below HKEY_LOCAL_MACHINE\Hardware too.
add_executable(write_registry tests/win/write_registry_main.cpp machine/reg_file.cpp)
target_compile_options(write_registry PRIVATE ${WINDOWS_PROGRAM_COMPILE_OPTIONS})
target_link_options(write_registry PRIVATE ${WINDOWS_PROGRAM_LINK_OPTIONS})
target_link_libraries(write_registry PRIVATE advapi32)

# Plays another run of ncdetect.exe that holds, or left abandoned, the guard of the prefix's registry.
add_executable(hold_guard tests/win/hold_guard_main.cpp)
target_compile_options(hold_guard PRIVATE ${WINDOWS_PROGRAM_COMPILE_OPTIONS})
target_link_options(hold_guard PRIVATE ${WINDOWS_PROGRAM_LINK_OPTIONS})
