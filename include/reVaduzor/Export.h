// Linkage of the two functions the library exports.
#pragma once

#if defined(_WIN32)
#  if defined(REVADUZOR_BUILDING)
#    define REVADUZOR_API  // the module definition file exports them with fixed ordinals
#  else
#    define REVADUZOR_API __declspec(dllimport)
#  endif
#else
#  define REVADUZOR_API __attribute__((visibility("default")))
#endif
