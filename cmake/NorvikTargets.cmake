# Targets are made from the folder layout: every .cpp below a library folder belongs to that
# library (except the shared modules'), every .cpp in tests/<folder>/ to that folder's test binary,
# every .cpp below bench/<folder>/ to that folder's benchmark program.

set(NORVIK_LIBRARIES "")

# The V8 script engine, its watchdog and its array-buffer allocator: a module loaded with the
# first script engine (controllers/ZBJavaScriptV8Module), not part of the controllers library.
set(NORVIK_V8_MODULE_SOURCES
  ${CMAKE_SOURCE_DIR}/controllers/ZBJavaScriptGoogleV8.cpp
  ${CMAKE_SOURCE_DIR}/controllers/ZBScriptArrayBufferAllocator.cpp
  ${CMAKE_SOURCE_DIR}/controllers/ZBScriptWatchdog.cpp)
# libnode is built without run-time type information, so a class derived from one of V8's has to
# do without it too.
set_source_files_properties(${CMAKE_SOURCE_DIR}/controllers/ZBScriptArrayBufferAllocator.cpp
  PROPERTIES COMPILE_OPTIONS -fno-rtti)

# The web module of the services' sign-in pages (integrations/runtime/ZBWebPage.h), over WebKitGTK:
# not part of the integrations library.
file(GLOB NORVIK_WEBVIEW_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/integrations/runtime/webview/*.cpp)

function(norvik_add_library folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(REMOVE_ITEM sources ${NORVIK_V8_MODULE_SOURCES} ${NORVIK_WEBVIEW_MODULE_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_library(${folder} STATIC ${sources})
  target_link_libraries(${folder} PUBLIC norvik_deps)
  target_compile_options(${folder} PRIVATE ${NORVIK_WARNINGS})
  # Signal-processing code keeps IEEE semantics: no contraction into fused multiply-adds, so
  # results are the same on every machine and "computed in double, stored as float" holds.
  if(folder STREQUAL "dsp")
    target_compile_options(${folder} PRIVATE -ffp-contract=off)
  endif()
  # The sample-format conversions feed the engine and keep its rules.
  if(folder STREQUAL "codecs")
    set_source_files_properties(${CMAKE_SOURCE_DIR}/codecs/ZBSampleFormats.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
  endif()
  set(NORVIK_LIBRARIES ${NORVIK_LIBRARIES} ${folder} PARENT_SCOPE)
endfunction()

# The project libraries call each other in both directions in places (a lower one declares a
# hook that a higher one fills), so executables link them as one group. The shared modules are
# built with every executable, which may load them.
function(norvik_link_project target)
  string(JOIN "," group ${NORVIK_LIBRARIES})
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>" norvik_deps)
  target_compile_options(${target} PRIVATE ${NORVIK_WARNINGS})
  if(NORVIK_MODULES)
    add_dependencies(${target} ${NORVIK_MODULES})
  endif()
endfunction()

# A shared module of ours, libnorvik_<name>.so: the part of the program that needs a large
# library, loaded with dlopen when first needed (platform/ZBSharedModule.h).
#   norvik_add_module(<name> SOURCES <files> LIBRARIES <libraries>)
# It sits in the build folder, and under <libdir>/norvikdecks once installed. It links no project
# library, whose state (the log, the settings) would otherwise exist twice; the program hands it
# what it needs through its interface. Only its entry point is exported.
set(NORVIK_MODULES "")

function(norvik_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  set(target norvik_${name})
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE norvik_deps ${arg_LIBRARIES})
  target_compile_options(${target} PRIVATE ${NORVIK_WARNINGS})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE "LINKER:--as-needed")
  # Every symbol resolved at link time: a project symbol it reached for would fail here, not at
  # load. A sanitizer's run-time library may come from the program instead.
  if(NOT NORVIK_SANITIZE)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/norvikdecks)
  set(NORVIK_MODULES ${NORVIK_MODULES} ${target} PARENT_SCOPE)
endfunction()

# Helpers shared by every test program and benchmark (tests/support/): linked in as objects, so
# the allocation counter's replacement of operator new is always part of the program.
function(norvik_add_test_support)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_library(norvik_test_support OBJECT ${sources})
  target_compile_options(norvik_test_support PRIVATE ${NORVIK_WARNINGS})
  target_link_libraries(norvik_test_support PUBLIC norvik_deps PkgConfig::NORVIK_HTTPLIB)
  norvik_build_lean(norvik_test_support)
  # Support code runs scripts that live beside it (the constraint solver's reference).
  target_compile_definitions(norvik_test_support PRIVATE NORVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

function(norvik_add_tests)
  file(GLOB folders LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
  foreach(path IN LISTS folders)
    if(NOT IS_DIRECTORY ${path})
      continue()
    endif()
    get_filename_component(folder ${path} NAME)
    if(folder STREQUAL "support")
      continue()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${path}/*.cpp)
    if(NOT sources)
      continue()
    endif()
    set(target test_${folder})
    add_executable(${target} ${sources})
    norvik_link_project(${target})
    target_link_libraries(${target} PRIVATE norvik_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    norvik_build_test(${target})
    target_compile_definitions(${target} PRIVATE
      NORVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NORVIK_TEST_DATA_DIR="${path}/data")
    # The sound tests drive a JACK server that runs in real time: with the machine busy with other
    # tests it misses its deadlines and drops its clients, so they run with nothing beside them.
    set(serial FALSE)
    if(folder STREQUAL "soundio")
      set(serial TRUE)
    endif()
    # Under a sanitizer every shader compile and software-rendered draw of the graphics tests runs
    # instrumented and takes minutes where the plain build takes seconds; they get a budget of
    # their own beyond the runner's default.
    set(budget "")
    if(NORVIK_SANITIZE AND folder MATCHES "^(opengl_directx|platform|app|tools)$")
      set(budget TIMEOUT 1800)
    endif()
    # Elsewhere only the suites named Jack* drive a server, and those named RealTime* hold a
    # deadline of their own against a load they make themselves; they alone run serially.
    set(filter "*")
    if(NOT serial)
      set(filter "-Jack*:RealTime*")
      gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "Jack*:RealTime*"
        PROPERTIES LABELS ${folder} RUN_SERIAL TRUE ${budget})
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${filter}"
      PROPERTIES LABELS ${folder} RUN_SERIAL ${serial} ${budget})
  endforeach()
endfunction()

# Benchmarks: one program per folder of bench/, bench_<folder>, made of every .cpp below it and the
# shared main (bench/SharedMain.cpp); Google Benchmark's --benchmark_filter picks single benchmarks.
# Benchmarks whose figure is the resident memory of their own process keep a program of their own,
# bench_<name>, which holds only what the measured code needs: no test support objects (those
# pull in every toolkit and media library, resident before main runs), and shared libraries only
# where referenced. Their support code is header-only.
set(NORVIK_LEAN_BENCHMARKS library)

function(norvik_add_benchmarks)
  file(GLOB folders LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/bench/*)
  set(programs "")
  foreach(path IN LISTS folders)
    if(NOT IS_DIRECTORY ${path})
      continue()
    endif()
    get_filename_component(folder ${path} NAME)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${path}/*.cpp)
    set(grouped "")
    foreach(source IN LISTS sources)
      get_filename_component(name ${source} NAME_WE)
      if(name IN_LIST NORVIK_LEAN_BENCHMARKS)
        add_executable(bench_${name} ${source})
        target_link_options(bench_${name} PRIVATE "LINKER:--as-needed")
        norvik_link_project(bench_${name})
        target_link_libraries(bench_${name} PRIVATE benchmark::benchmark_main)
        norvik_build_lean(bench_${name})
        set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
        string(APPEND programs "bench_${name}\n")
      else()
        list(APPEND grouped ${source})
      endif()
    endforeach()
    if(grouped)
      set(target bench_${folder})
      add_executable(${target} ${grouped} ${CMAKE_SOURCE_DIR}/bench/SharedMain.cpp)
      norvik_link_project(${target})
      target_link_libraries(${target} PRIVATE norvik_test_support benchmark::benchmark)
      norvik_build_lean(${target})
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
      string(APPEND programs "${target}\n")
    endif()
  endforeach()
  # The programs this tree builds, for scripts/bench-smoke.sh: an older tree's programs may still
  # lie in the folder.
  file(WRITE ${CMAKE_BINARY_DIR}/bench/programs.txt "${programs}")
endfunction()
