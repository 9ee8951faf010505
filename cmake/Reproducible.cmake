# The same source gives the same bytes wherever and whenever it is built:
# no folder of the build machine in the objects (__FILE__, debug
# information), and no link time in a Windows program's header.
# The build folder's map comes last: the last one given is tried first,
# and the build folder usually lies inside the source folder.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/>")
if(WIN32)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
