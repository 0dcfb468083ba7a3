# orvane_server_program(<target>)
#
# For a program that forks a child per servlet request. libstdc++ as a
# shared library binds its own calls on their first use whatever the
# program is linked with (-z now covers the program's calls only), so every
# child looked the same symbols up again and copied the pages it wrote
# there; linked into the program, it is bound at start with the rest.
# Sanitizer builds keep the shared one, so that the sanitizer's operator
# new stays the one called.
function(orvane_server_program target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT ORVANE_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
