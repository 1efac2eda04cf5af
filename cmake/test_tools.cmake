# tridiag_test_tool(<found> <tests> <tool> <Debian packages>): when <found> is
# false, the <tests> are skipped with one status line that names the packages
# bringing <tool>, or, with TRIDIAG_TESTS ON, the configure stops.
function(tridiag_test_tool found tests tool packages)
  if(${found})
    return()
  endif()
  if(TRIDIAG_TESTS STREQUAL "ON")
    message(FATAL_ERROR "The tests need ${tool}: apt-get install ${packages}")
  endif()
  message(STATUS "${tests} skipped: ${tool} not found (Debian: apt-get install ${packages})")
endfunction()
