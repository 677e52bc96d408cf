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
  # Asio's atomics use std::atomic_thread_fence, which GCC warns ThreadSanitizer can't follow.
  if(REVADUZOR_SANITIZERS MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-tsan)
  endif()
endfunction()

# For 32-bit Windows programs that move files of hundreds of MiB: the whole 4 GiB of address
# space a 64-bit Windows gives a large-address-aware process, not 2 GiB (the largest file, its
# frame and the reply each want one contiguous block). Nothing elsewhere.
function(revaduzor_large_address_aware target)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--large-address-aware)
  endif()
endfunction()
