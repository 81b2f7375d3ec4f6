# Fuzz targets: every .cpp directly in fuzz/ is one target, fuzz_<name>, defining
# LLVMFuzzerTestOneInput. With NORVIK_FUZZ (clang only) the whole project carries coverage
# instrumentation and the targets link libFuzzer; in every other build they link a small driver
# that runs the files it is given once. Either way ctest replays fuzz/regressions/<name>/.

function(norvik_add_fuzz_targets)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  if(NOT NORVIK_FUZZ)
    add_library(norvik_fuzz_replay STATIC ${CMAKE_SOURCE_DIR}/fuzz/support/ReplayMain.cpp)
    target_link_libraries(norvik_fuzz_replay PUBLIC norvik_deps)
    target_compile_options(norvik_fuzz_replay PRIVATE ${NORVIK_WARNINGS})
  endif()
  set(all_targets "")
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    set(target fuzz_${name})
    add_executable(${target} ${source})
    norvik_link_project(${target})
    if(NORVIK_FUZZ)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      # -runs=0: run every input of the folder once, mutate nothing.
      set(replay ${target} -runs=0)
    else()
      target_link_libraries(${target} PRIVATE norvik_fuzz_replay)
      set(replay ${target})
    endif()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_test(NAME fuzz_regressions_${name} COMMAND ${replay} ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name})
    set_tests_properties(fuzz_regressions_${name} PROPERTIES LABELS fuzz)
    list(APPEND all_targets ${target})
  endforeach()

  # Writes the small valid files the seed corpora start from (fuzz/make-seeds.sh).
  add_executable(fuzz_seed_writer ${CMAKE_SOURCE_DIR}/fuzz/support/SeedWriter.cpp)
  norvik_link_project(fuzz_seed_writer)
  set_target_properties(fuzz_seed_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

  add_custom_target(fuzz_targets DEPENDS ${all_targets} fuzz_seed_writer)
endfunction()
