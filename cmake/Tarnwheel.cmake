# Helpers shared by the build files.

# Which folder of code/ each library is made of. A library takes every source
# under its folder, sub-folders included, except the sub-folders another
# library owns (code/client/sound/ is the sound library, not the client's)
# and the programs' entry files, which the programs compile themselves. A
# source added anywhere is therefore built without touching the build files.
set(TW_LIBRARY_FOLDERS
  tw_core            code/core
  tw_objects         code/objects
  tw_net             code/net
  tw_collision       code/collision
  tw_tiki            code/tiki
  tw_server          code/server
  tw_platform        code/win32
  tw_platform_client code/win32/client
  tw_client          code/client
  tw_clientui        code/client/ui
  tw_sound           code/client/sound
  tw_uilib           code/uilib
  tw_renderer        code/renderer
  tw_nullclient      code/dedicated)

set(TW_PROGRAM_ENTRIES
  code/dedicated/ded_main.cpp
  code/win32/client/win_main.cpp)

# The libraries of each side. Both programs share the engine; the client adds
# the real client, its UI, sound, the widget library, the renderer and the
# client-only platform; the dedicated server adds only the null client.
set(TW_ENGINE_LIBS tw_core tw_objects tw_net tw_collision tw_tiki tw_server tw_platform)
set(TW_CLIENT_SIDE_LIBS tw_client tw_clientui tw_sound tw_uilib tw_renderer tw_platform_client)
set(TW_SERVER_SIDE_LIBS tw_nullclient)

# The static library `name` of the folder the table above gives it. A folder
# given after the name must be the table's: the call then only confirms a
# library tw_libraries() has already made.
function(tw_library name)
  list(FIND TW_LIBRARY_FOLDERS ${name} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "tw_library: ${name} has no folder in TW_LIBRARY_FOLDERS")
  endif()
  math(EXPR at "${at} + 1")
  list(GET TW_LIBRARY_FOLDERS ${at} folder)
  if(ARGN AND NOT ARGN STREQUAL folder)
    message(FATAL_ERROR "tw_library: ${name} is made of ${folder} (TW_LIBRARY_FOLDERS), not ${ARGN}")
  endif()
  if(TARGET ${name})
    return()
  endif()

  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  set(i 1)
  list(LENGTH TW_LIBRARY_FOLDERS n)
  while(i LESS n)
    list(GET TW_LIBRARY_FOLDERS ${i} other)
    string(FIND "${other}/" "${folder}/" inside)
    if(NOT other STREQUAL folder AND inside EQUAL 0)
      tw_regex_escape("${CMAKE_SOURCE_DIR}/${other}/" pattern)
      list(FILTER srcs EXCLUDE REGEX "^${pattern}")
    endif()
    math(EXPR i "${i} + 2")
  endwhile()
  foreach(entry ${TW_PROGRAM_ENTRIES})
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${entry})
  endforeach()

  if(NOT srcs)
    # A library whose folder holds nothing yet; the programs link it anyway.
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/code)
endfunction()

# Every library of the table.
function(tw_libraries)
  set(i 0)
  list(LENGTH TW_LIBRARY_FOLDERS n)
  while(i LESS n)
    list(GET TW_LIBRARY_FOLDERS ${i} name)
    tw_library(${name})
    math(EXPR i "${i} + 2")
  endwhile()
endfunction()

# Links a target against the engine libraries as one group plus the libraries
# of its side: SIDE server (the default) adds the null client, SIDE client the
# real client libraries. The object system is linked whole: its classes and
# event declarations register themselves by static initialization, and a
# class nothing refers to by name would otherwise be left out of the program.
function(tw_link_engine target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SIDE" "")
  if(NOT arg_SIDE)
    set(arg_SIDE server)
  endif()
  if(arg_SIDE STREQUAL "server")
    set(side_libs ${TW_SERVER_SIDE_LIBS})
  elseif(arg_SIDE STREQUAL "client")
    set(side_libs ${TW_CLIENT_SIDE_LIBS})
  else()
    message(FATAL_ERROR "tw_link_engine(${target}): SIDE is server or client, not '${arg_SIDE}'")
  endif()
  add_dependencies(${target} tw_objects)
  target_link_libraries(${target} PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:tw_objects> -Wl,--no-whole-archive
    "$<LINK_GROUP:RESCAN,${TW_ENGINE_LIBS};${side_libs};${arg_UNPARSED_ARGUMENTS}>"
    ${TW_ZIP_LIBS} ${CMAKE_DL_LIBS} pthread)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/code)
endfunction()

# --- every source built exactly once ---

# Every target of a folder of the build and of its sub-folders.
function(tw_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tw_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A text made safe to put in a regular expression.
function(tw_regex_escape text out)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Fails the configure step when a source under code/ is built by no target
# or by more than one, or (with TESTS) when a folder of tests/ holding sources
# is built by no target or shared by several. Called once every target exists.
function(tw_check_ownership)
  cmake_parse_arguments(PARSE_ARGV 0 arg "TESTS" "" "")
  tw_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(owned "")  # "path|target" pairs
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(tdir ${t} SOURCE_DIR)
    foreach(src ${srcs})
      if(src MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${tdir} NORMALIZE OUTPUT_VARIABLE abs)
      list(APPEND owned "${abs}|${t}")
    endforeach()
  endforeach()

  set(faults "")
  file(GLOB_RECURSE code_srcs ${CMAKE_SOURCE_DIR}/code/*.cpp ${CMAKE_SOURCE_DIR}/code/*.c)
  foreach(src ${code_srcs})
    set(owners ${owned})
    tw_regex_escape("${src}" pattern)
    list(FILTER owners INCLUDE REGEX "^${pattern}\\|")
    list(TRANSFORM owners REPLACE "^.*\\|" "")
    list(REMOVE_DUPLICATES owners)
    list(LENGTH owners n)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    if(n EQUAL 0)
      list(APPEND faults "  ${rel} is built by no target")
    elseif(n GREATER 1)
      string(REPLACE ";" ", " names "${owners}")
      list(APPEND faults "  ${rel} is built by more than one target: ${names}")
    endif()
  endforeach()

  set(test_srcs "")
  if(arg_TESTS)
    file(GLOB_RECURSE test_srcs ${CMAKE_SOURCE_DIR}/tests/*.cpp)
  endif()
  set(test_dirs "")
  foreach(src ${test_srcs})
    cmake_path(GET src PARENT_PATH d)
    list(APPEND test_dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES test_dirs)
  foreach(d ${test_dirs})
    set(owners ${owned})
    tw_regex_escape("${d}" pattern)
    list(FILTER owners INCLUDE REGEX "^${pattern}/[^/]*\\|")
    list(TRANSFORM owners REPLACE "^.*\\|" "")
    list(REMOVE_DUPLICATES owners)
    list(LENGTH owners n)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    if(n EQUAL 0)
      list(APPEND faults "  ${rel}/ is built by no target (add it to the suites in tests/CMakeLists.txt)")
    elseif(n GREATER 1)
      string(REPLACE ";" ", " names "${owners}")
      list(APPEND faults "  ${rel}/ is shared by more than one target: ${names}")
    endif()
  endforeach()

  if(faults)
    string(REPLACE ";" "\n" text "${faults}")
    message(FATAL_ERROR "Every source must belong to exactly one target:\n${text}")
  endif()
endfunction()
