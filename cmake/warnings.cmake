add_library(hearthlode_warnings INTERFACE)
# g++ 12 flags Asio's own coroutine-frame allocator, whose new and delete do
# match, as mismatched once it inlines a frame's allocation and release.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(hearthlode_warnings INTERFACE -Wno-mismatched-new-delete)
  # In a batch of files compiled as one (a unity build) every file is an
  # included one, and g++ then takes a coroutine frame holding a file-local
  # type for a type of internal linkage leaking into a header.
  target_compile_options(hearthlode_warnings INTERFACE -Wno-subobject-linkage)
endif()
target_compile_options(hearthlode_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
