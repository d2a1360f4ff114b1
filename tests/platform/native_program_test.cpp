#include "platform/native_program.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/elf_program.h"

namespace launcher::platform {
namespace {

using test::elf_program;
using test::ElfShape;
using test::with_field;
namespace field = test::elf_field;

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

// A whole header says nothing of what follows it: the kernel maps the
// segments the program headers name, from the file.
TEST(NativeProgram, TakesOnlyAProgramWhoseHeadersAndSegmentsLieWithinIt) {
  struct Case {
    const char* shows;
    std::string bytes;
    bool native;
  };
  const std::string whole = elf_program({}, std::string(300, 'x'));
  const std::uint64_t size = whole.size();
  const auto lying = [&](std::size_t at, std::size_t width, std::uint64_t value) {
    return with_field(whole, at, width, value);
  };
  const Case cases[] = {
      {"the whole program", whole, true},
      {"the header alone", whole.substr(0, 64), false},
      {"cut inside its program header", whole.substr(0, 100), false},
      {"cut inside its segment", whole.substr(0, size - 1), false},
      {"more program headers than it holds", lying(field::kProgramHeaderCount, 2, 2000), false},
      {"no program headers", lying(field::kProgramHeaderCount, 2, 0), false},
      {"program headers past its end", lying(field::kProgramHeadersAt, 8, size), false},
      {"program headers whose end wraps around", lying(field::kProgramHeadersAt, 8, ~std::uint64_t{0} - 8), false},
      {"program headers of another size", lying(field::kProgramHeaderSize, 2, 32), false},
      {"a segment one byte past its end", lying(field::kSegmentFileSize, 8, size + 1), false},
      {"a segment that starts past its end", lying(field::kSegmentOffset, 8, size + 1), false},
      {"a segment whose end wraps around",
       with_field(lying(field::kSegmentOffset, 8, ~std::uint64_t{0} - 15), field::kSegmentFileSize, 8, 32), false},
      {"a segment that ends at its last byte", lying(field::kSegmentFileSize, 8, size), true},
      {"nothing to load", lying(field::kSegmentType, 4, 4), false},  // a note
  };
  for (const auto& c : cases) EXPECT_EQ(is_native_program(c.bytes), c.native) << c.shows;
}

// A small program of this machine's system, whole and cut short as a
// download can leave it.
TEST(NativeProgram, ARealProgramIsOneOnlyWhole) {
  std::ifstream self("/usr/bin/true", std::ios::binary);
  const std::string program{std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>()};
  ASSERT_GT(program.size(), 4096u);
  EXPECT_TRUE(is_native_program(program));
  EXPECT_FALSE(is_native_program(program.substr(0, 64))) << "its first 64 bytes";
  EXPECT_FALSE(is_native_program(program.substr(0, 4096))) << "its first 4 KiB";
}

}  // namespace
}  // namespace launcher::platform
