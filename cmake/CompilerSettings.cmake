# Warnings are errors on both compilers; project targets opt in with revaduzor_warnings().
function(revaduzor_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Werror)
endfunction()

if(REVADUZOR_SANITIZERS)
  add_compile_options(-fsanitize=${REVADUZOR_SANITIZERS} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${REVADUZOR_SANITIZERS})
endif()

if(REVADUZOR_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  set(REVADUZOR_PLATFORM win32)
  set(CMAKE_SHARED_LIBRARY_PREFIX "")  # reVaduzor.dll, KULog.dll, WYCmdSvc.dll
  # One shared C++ runtime for every module, so that exceptions and heap blocks may cross
  # DLL boundaries.
  foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "The cross compiler does not ship ${dll}")
    endif()
    file(REAL_PATH "${path}" path)
    list(APPEND REVADUZOR_RUNTIME_DLLS "${path}")
  endforeach()
  file(COPY ${REVADUZOR_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  set(REVADUZOR_PLATFORM posix)
endif()

# For targets that compile Boost.Asio: g++ 12 reports null dereferences inside Asio's inlined
# scheduler code (a false positive from the optimiser, outside any header it could suppress).
function(revaduzor_asio_warnings target)
  revaduzor_warnings(${target})
  target_compile_options(${target} PRIVATE -Wno-null-dereference)
endfunction()
