option(HEARTHLODE_FUZZ "Build the libFuzzer targets instead of the application (clang only; see the fuzz preset)" OFF)
if(HEARTHLODE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HEARTHLODE_FUZZ needs clang (cmake --preset fuzz)")
  endif()
  set(HEARTHLODE_BUILD_SHELL OFF CACHE BOOL "" FORCE)
  set(HEARTHLODE_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(HEARTHLODE_BUILD_BENCH OFF CACHE BOOL "" FORCE)
  # libstdc++ 12 offers std::expected only when __cpp_concepts reads
  # 202002L, which clang 16 does not announce although it supports what
  # <expected> needs.
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
