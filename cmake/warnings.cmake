add_library(hearthlode_warnings INTERFACE)
target_compile_options(hearthlode_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
