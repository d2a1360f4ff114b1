#include "platform/native_program.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/elf_program.h"

namespace launcher::platform {
namespace {

using test::elf_program;
using test::ElfShape;

TEST(NativeProgram, TakesOnlyAWholeHeaderOfAnExecutableForThisMachine) {
  struct Case {
    const char* shows;
    std::string bytes;
    bool native;
  };
  const std::string whole = elf_program();
  const Case cases[] = {
      {"position-independent x86-64", whole, true},
      {"plain x86-64 executable", elf_program({.type = 2}), true},
      {"just the header", whole.substr(0, 64), true},
      {"the header cut one byte short", whole.substr(0, 63), false},
      {"the magic alone", "\x7f" "ELF", false},
      {"nothing", "", false},
      {"a shell script", "#!/bin/sh\nexec hearthlode-real \"$@\"\n", false},
      {"a 32-bit program", elf_program({.elf_class = 1, .machine = 3, .header_size = 52}), false},
      {"64-bit class byte on another machine", elf_program({.machine = 183}), false},
      {"big-endian", elf_program({.byte_order = 2}), false},
      {"a relocatable object", elf_program({.type = 1}), false},
      {"a header that claims another size", elf_program({.header_size = 52}), false},
      {"another format's magic", "MZ" + whole.substr(2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_native_program(c.bytes), c.native) << c.shows;
}

TEST(NativeProgram, TheRunningTestProgramIsOne) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string head(256, '\0');
  ASSERT_TRUE(self.read(head.data(), head.size()));
  EXPECT_TRUE(is_native_program(head));
}

}  // namespace
}  // namespace launcher::platform
