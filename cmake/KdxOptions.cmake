# Settings shared by every target of the project.

# C++20 internals, warnings as errors, hidden symbols by default.
function(kdx_target_options tgt)
  target_compile_features(${tgt} PRIVATE cxx_std_20)
  set_target_properties(${tgt} PROPERTIES
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${tgt} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 at -O3 reports -Wrestrict inside libstdc++'s own string code for "text" + std::string (GCC bug
  # 105329, fixed in 13): a false positive that would stop every Release build.
  target_compile_options(${tgt} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-restrict>)
  target_include_directories(${tgt} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
endfunction()

if(KDX_SANITIZE)
  string(REPLACE ";" "," _kdx_sanitizers "${KDX_SANITIZE}")
  add_compile_options(-fsanitize=${_kdx_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_kdx_sanitizers})
  if("thread" IN_LIST KDX_SANITIZE)
    # Asio brackets handlers with atomic_thread_fence, which ThreadSanitizer does not model (g++ warns);
    # the hand-over between threads is by the scheduler's mutexes, which it does model.
    add_compile_options(-Wno-tsan)
  endif()
endif()

# A GoogleTest executable with its cases registered in ctest under a label and a time bound. With SPIN
# every case is registered a second time, suffixed "/spin" and labelled LABEL-spin (so that a label
# pattern that takes LABEL takes it too), run with KDX_SPIN_US set: the session I/O threads then poll
# before they sleep, and every behaviour must stay the same.
set(KDX_TEST_SPIN_US 2000)
function(kdx_add_test name)
  cmake_parse_arguments(ARG "SPIN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  kdx_target_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  if(ARG_SPIN)
    gtest_discover_tests(${name}
      TEST_SUFFIX /spin
      PROPERTIES LABELS ${ARG_LABEL}-spin TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT KDX_SPIN_US=${KDX_TEST_SPIN_US}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# A shared library exports only what its version script names; static internals, and the template
# instances of Boost and of the C++ runtime they carry, stay local.
function(kdx_library_link_options tgt version_script)
  target_link_options(${tgt} PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${version_script})
  set_property(TARGET ${tgt} APPEND PROPERTY LINK_DEPENDS ${version_script})
  if(NOT KDX_SANITIZE)
    target_link_options(${tgt} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
