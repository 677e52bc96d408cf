// Linkage of the two functions the library exports.
#pragma once

#if defined(__cplusplus) && !defined(_MSVC_LANG) && __cplusplus < 201703L
#  error "the reVaduzor headers need C++17 or later"
#endif

#if defined(_WIN32)
#  if defined(REVADUZOR_BUILDING)
#    define REVADUZOR_API  // the module definition file exports them with fixed ordinals
#  else
#    define REVADUZOR_API __declspec(dllimport)
#  endif
#else
#  define REVADUZOR_API __attribute__((visibility("default")))
#endif
