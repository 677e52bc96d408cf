# Checks shared by the tool's test scripts.

# expect_match(<what> <text> <pattern>): a failure unless text matches the regular expression.
function(expect_match what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(SEND_ERROR "${what}: '${text}' does not match '${pattern}'")
  endif()
endfunction()
