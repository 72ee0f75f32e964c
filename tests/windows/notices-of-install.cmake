# windows_notices: `cmake --install` of the Windows build into a folder of its own, then
# check-notices on it and the source bundle.
#   cmake -DBUILD=DIR -DCHECK=check-notices -DBUNDLE=FILE.tar -P notices-of-install.cmake
string(RANDOM LENGTH 8 suffix)
set(folder "${BUILD}/tests/notices-install-${suffix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${folder}"
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${folder}")
    message(FATAL_ERROR "cmake --install failed:\n${log}")
endif()
execute_process(COMMAND "${CHECK}" "${folder}" "${BUNDLE}" RESULT_VARIABLE result)
file(REMOVE_RECURSE "${folder}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed folder's notices fall short (above)")
endif()
