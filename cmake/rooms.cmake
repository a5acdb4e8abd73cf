# The rooms of the tree (ARCHITECTURE.md) and the arrows between them. Every source compiles with the include
# root of its room, build/rooms/<room>, which holds links to exactly the rooms it may include; no target is
# given the repository's root. An include that crosses a wall names a file the compiler cannot find.
#
# A room sees itself and the rooms listed after it.
set(ROOM_SEES_base base)
set(ROOM_SEES_platform platform base)
set(ROOM_SEES_common common platform base)
set(ROOM_SEES_detect detect common platform base)
set(ROOM_SEES_modules modules detect common platform base)
set(ROOM_SEES_res res base)
set(ROOM_SEES_text text base)
set(ROOM_SEES_calls calls text base)
set(ROOM_SEES_wire wire)
set(ROOM_SEES_sim sim wire text calls platform base)
set(ROOM_SEES_setup setup text calls modules detect common platform base)
set(ROOM_SEES_explain explain setup wire text calls modules detect common platform base)
set(ROOM_SEES_report report explain setup wire text calls modules detect common platform base)
set(ROOM_SEES_machine machine setup wire text calls sim common platform base)
set(ROOM_SEES_ncdetect ncdetect report explain machine setup wire text calls sim modules detect common platform base)
set(ROOM_SEES_testkit testkit ncdetect report explain machine setup wire text calls sim modules detect common platform base)
set(ROOM_SEES_tests tests testkit ncdetect report explain machine setup wire text calls sim modules detect common platform base)
set(ROOM_SEES_bench bench testkit ncdetect report explain machine setup wire text calls sim modules detect common platform base)

# The include root of a room, made once per build folder.
function(room_root out room)
  if(NOT DEFINED ROOM_SEES_${room})
    message(FATAL_ERROR "no room ${room}: cmake/rooms.cmake names the rooms")
  endif()
  set(root ${CMAKE_BINARY_DIR}/rooms/${room})
  foreach(seen ${ROOM_SEES_${room}})
    if(NOT EXISTS ${root}/${seen})
      file(MAKE_DIRECTORY ${root})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen} ${root}/${seen} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The room a source (relative to the project) belongs to: its top folder.
function(room_of out source)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${source})
  string(REGEX REPLACE "/.*" "" top ${relative})
  set(${out} ${top} PARENT_SCOPE)
endfunction()

# Gives each C++ source of the tree the include root of its room, whichever target compiles it.
set(ROOMS base platform common detect modules res text calls wire sim setup explain report machine ncdetect testkit tests bench)
function(place_sources_in_rooms)
  foreach(room ${ROOMS})
    room_root(root ${room})
    file(GLOB_RECURSE sources RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${room}/*.cpp)
    set_property(SOURCE ${sources} PROPERTY INCLUDE_DIRECTORIES ${root})
  endforeach()
endfunction()
