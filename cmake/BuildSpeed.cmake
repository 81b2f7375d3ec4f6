# What makes a cold build affordable on a small machine: a fast linker, and no full debug
# information or full optimisation where nobody steps through code.
#
# Precompiled headers were measured and left out: with GCC 12 a precompiled wxWidgets image
# (240 MB) made files four times slower to compile than parsing the headers, and a precompiled
# standard library saved under a tenth of a test file's time while bringing back GCC 12's false
# -Warray-bounds and -Wstringop-overflow reports on std::string that system headers keep quiet.

# mold links the project's large static executables several times faster than ld.bfd (lld-14 is
# the second choice). --no-fork keeps mold's work inside the process ninja waits for, so the
# build's accounting and its job limit see all of it.
find_program(NORVIK_MOLD mold)
find_program(NORVIK_LLD ld.lld)
if(NORVIK_MOLD)
  add_link_options(-fuse-ld=mold LINKER:--no-fork)
elseif(NORVIK_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The fuzzing build is never stepped through: sanitizer reports need file and line only.
if(NORVIK_FUZZ)
  add_compile_options(-gline-tables-only)
endif()

# Test programs and benchmarks: line tables and function names (enough for a failure's stack)
# instead of full debug information, which costs a third of their compile time.
#   norvik_build_lean(<target>)
function(norvik_build_lean target)
  if(CMAKE_BUILD_TYPE MATCHES "RelWithDebInfo|Debug")
    target_compile_options(${target} PRIVATE -g1)
  endif()
endfunction()

# Test programs are also optimised less: the code they test is the libraries', built as the
# program is, while a test file's many small test bodies cost the optimiser far more time than
# they ever run.
#   norvik_build_test(<target>)
function(norvik_build_test target)
  norvik_build_lean(${target})
  if(CMAKE_BUILD_TYPE MATCHES "RelWithDebInfo|Release")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()
