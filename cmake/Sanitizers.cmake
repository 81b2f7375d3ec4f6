# -DNORVIK_SANITIZE=address  -> AddressSanitizer + UndefinedBehaviorSanitizer
# -DNORVIK_SANITIZE=thread   -> ThreadSanitizer
# -DNORVIK_FUZZ=ON            -> clang only: address and undefined sanitizers plus the coverage
#                                instrumentation libFuzzer steers by, on every library
if(NORVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NORVIK_FUZZ needs clang (scripts/build.sh --fuzz)")
  endif()
  set(NORVIK_SANITIZE "address")
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_compile_definitions(NORVIK_FUZZ=1)
endif()
if(NORVIK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(NORVIK_SANITIZED=1)
elseif(NORVIK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(NORVIK_SANITIZED=1 NORVIK_TSAN=1)
elseif(NOT NORVIK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NORVIK_SANITIZE must be empty, address or thread")
endif()
