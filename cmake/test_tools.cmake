# tridiag_test_tool(<found> <tests> <tool> <Debian packages>): when <found> is
# false, the <tests> are skipped with one status line naming the packages that
# bring <tool>, or the configure stops when TRIDIAG_TESTS is ON.
function(tridiag_test_tool found tests tool packages)
  if(${found})
    return()
  endif()
  set(line "${tests} skipped: ${tool} not found (Debian package ${packages})")
  if(TRIDIAG_TESTS STREQUAL "ON")
    message(FATAL_ERROR "${line}; install it with: apt-get install ${packages}")
  endif()
  message(STATUS "${line}")
endfunction()
