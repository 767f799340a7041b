# Helpers shared by the build files.

# A static library of every .cpp in the given folders, except program
# entries (*_main.cpp), which the program targets compile themselves.
function(tw_library name)
  set(srcs "")
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "_main\\.cpp$")
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/code)
endfunction()

# Links a target against the engine libraries as one group plus the extra
# libraries given (the client, or the null client of the dedicated server).
# The object system is linked whole: its classes and event declarations
# register themselves by static initialization, and a class nothing refers
# to by name would otherwise be left out of the program.
function(tw_link_engine target)
  add_dependencies(${target} tw_objects)
  target_link_libraries(${target} PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:tw_objects> -Wl,--no-whole-archive
    "$<LINK_GROUP:RESCAN,${TW_ENGINE_LIBS};${ARGN}>"
    ZLIB::ZLIB ${MINIZIP_LIB} ${CMAKE_DL_LIBS} pthread)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/code)
endfunction()
