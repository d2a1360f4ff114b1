add_library(hearthlode_warnings INTERFACE)
# g++ 12 flags Asio's own coroutine-frame allocator, whose new and delete do
# match, as mismatched once it inlines a frame's allocation and release.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(hearthlode_warnings INTERFACE -Wno-mismatched-new-delete)
endif()
target_compile_options(hearthlode_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
