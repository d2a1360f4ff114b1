if(HEARTHLODE_SANITIZE STREQUAL "address")
  # Without the vptr check: WebKit's JavaScript engine, built without type
  # information, releases its own shared_ptr blocks through the standard
  # library's release code that our binaries carry too, and the check then
  # stops the window on objects it cannot know (seen in JSC::VM::~VM).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
  # Asio keeps freed coroutine frames and handler blocks in per-thread caches
  # for reuse, which hides a use after free from the sanitizer.
  add_compile_definitions(BOOST_ASIO_DISABLE_AWAITABLE_FRAME_RECYCLING BOOST_ASIO_DISABLE_SMALL_BLOCK_RECYCLING)
elseif(HEARTHLODE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HEARTHLODE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HEARTHLODE_SANITIZE must be '', 'address' or 'thread'")
endif()
