# Every folder of the source tree is one layer or one tool, and its headers
# are included as "folder/file.h". A target sees a folder's headers only
# through qorun_layer_headers, which gives it an include directory holding
# that one folder; a target that links the layer inherits the directory, so
# code that includes a layer it does not link fails to build.
function(qorun_layer_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# An internal layer: its objects, compiled once, position-independent and with
# hidden symbols, so that libqorun can be built from them too
# (${name}_objects), and a static library of them for the tools (${name}).
# `DEPENDS` names the layers below it.
function(qorun_layer name folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "SOURCES;DEPENDS")
  add_library(${name}_objects OBJECT ${layer_SOURCES})
  set_target_properties(${name}_objects PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name}_objects PUBLIC ${layer_DEPENDS} PRIVATE qorun_warnings)
  qorun_layer_headers(${name}_objects ${folder})
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PUBLIC ${layer_DEPENDS})
  qorun_layer_headers(${name} ${folder})
endfunction()
