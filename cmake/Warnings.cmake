# Every target of ours builds with these warnings, and warnings fail the build.
function(tavrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
endfunction()
