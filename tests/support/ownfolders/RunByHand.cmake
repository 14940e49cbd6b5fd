# Runs one test of a test program as a user would by hand: without ctest's environment, with an
# empty home and a temporary folder of the check's own. Fails unless the test passed and left both
# empty: the program's fresh folders removed again at its end, those an ended one left swept.
#   cmake -DPROGRAM=<test program> -DFILTER=<gtest filter> -DFOLDER=<scratch folder> -P RunByHand.cmake
file(REMOVE_RECURSE ${FOLDER})
# What a program that could not clean up left (its maker, a number above any process id, is gone).
file(MAKE_DIRECTORY ${FOLDER}/home ${FOLDER}/tmp/kelvane-test-folders-4194305-left/config)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=KELVANE_TEST_FOLDERS --unset=KELVANE_TEST_FOLDERS_BELOW --unset=KELVANE_HOME --unset=XDG_CONFIG_HOME
          --unset=XDG_DATA_HOME --unset=XDG_CACHE_HOME --unset=XDG_STATE_HOME --unset=XDG_RUNTIME_DIR
          HOME=${FOLDER}/home TMPDIR=${FOLDER}/tmp ${PROGRAM} --gtest_filter=${FILTER}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "\\[  PASSED  \\] 1 test")
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${FILTER} ended with ${status}:\n${output}")
endif()
foreach(folder IN ITEMS home tmp)
  file(GLOB_RECURSE left LIST_DIRECTORIES true ${FOLDER}/${folder}/* ${FOLDER}/${folder}/.*)
  if(left)
    string(REPLACE ";" "\n" left "${left}")
    message(FATAL_ERROR "The run left files in the ${folder} folder it was given:\n${left}")
  endif()
endforeach()
file(REMOVE_RECURSE ${FOLDER})
