include(GNUInstallDirs)

# orvane_library(<Name> [SOURCES <file>...] [PUBLIC <dependency>...] [PRIVATE <dependency>...])
#
# The library of the calling folder: target orvane_<name> (lower case), used
# as Orvane::<Name> in this tree and, once installed, by find_package(Orvane).
# Without SOURCES it is header-only. Code includes project headers by their
# path from the root ("DataStructures/Geometry/Point.h"), so the folder's
# headers are installed under that same path below include/orvane/, where
# they cannot collide with another package's folders of the same name.
function(orvane_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvane_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  string(TOLOWER "orvane_${name}" target)
  if(arg_SOURCES)
    add_library(${target} ${arg_SOURCES})
    set(scope PUBLIC)
  else()
    if(arg_PRIVATE)
      message(FATAL_ERROR "orvane_library(${name}): a header-only library has no PRIVATE dependencies")
    endif()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  add_library(Orvane::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(${target} ${scope}
    $<BUILD_INTERFACE:${ORVANE_ROOT}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvane>)
  # Users of the package get the language level the headers are written in.
  target_compile_features(${target} ${scope} cxx_std_17)
  target_link_libraries(${target} ${scope} ${arg_PUBLIC})
  if(arg_PRIVATE)
    target_link_libraries(${target} PRIVATE ${arg_PRIVATE})
  endif()

  file(RELATIVE_PATH folder ${ORVANE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane/${folder})
  install(TARGETS ${target} EXPORT OrvaneTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
