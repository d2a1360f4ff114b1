/*
 * Gives is_native_program byte strings and compares its verdict with the expected one. The first
 * three tests build ELF programs and spoil them in turn: the header, then how far headers and
 * segments reach in the file, then the loader, the number of headers and the layout in memory.
 * Programs that must be taken stand beside the spoiled ones, so that a check refusing everything
 * would fail too. The last two tests read programs installed on the machine, to show that real
 * ones pass.
 */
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
  // The 64-bit ELF header takes 64 bytes, so the first 63 are one short. The cases below cut this
  // program, overwrite its first two bytes or build it again with other fields.
  const std::string whole = elf_program();
  // The magic is written as two literals because E is a hexadecimal digit: in one literal the
  // escape would swallow it.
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
  // The ELF header is 64 bytes and a program header 56, so a cut at 100 falls inside a program
  // header that starts at 64. The 300 bytes after it give the segment something to lose.
  const std::string whole = elf_program({}, std::string(300, 'x'));
  const std::uint64_t size = whole.size();
  // Overwrites one field of the good program and leaves its length alone, so the field claims what
  // the bytes do not bear out.
  const auto lying = [&](std::size_t at, std::size_t width, std::uint64_t value) {
    return with_field(whole, at, width, value);
  };
  // The wrapping cases catch a check that adds before it compares. Headers at 2^64 - 9 plus 56
  // bytes end at 47, and a segment at 2^64 - 16 plus 32 bytes ends at 16; both sums look well
  // inside the file. An end equal to the size is allowed, one byte more is not.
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

// What the kernel and the loader refuse at the start, so that only starting
// the program would show it: the loader it names, its program headers'
// number, and where its segments lie in memory.
TEST(NativeProgram, TakesOnlyAProgramThatTheKernelAndItsLoaderWouldStart) {
#if defined(__x86_64__)
  // The loader must exist on the machine running the test, so its path depends on the
  // architecture. The cases add the closing zero byte as a character, since adding it as a string
  // literal would append nothing.
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
#else
  const std::string loader = "/lib/ld-linux-aarch64.so.1";
#endif
  using test::after_program_headers;
  using test::elf_program_with;
  using test::Segment;
  const std::string code(0x3000, 'x');
  // Two headers: the loader's path right after them, then the code; one
  // segment loads it all.
  const auto with_loader = [&](std::string path, std::uint64_t path_size_extra = 0, bool twice = false) {
    // The path's offset depends on the number of headers before it, so a second loader entry moves
    // it by one header.
    const std::uint64_t n = twice ? 3 : 2;
    const std::string rest = path + code;
    const std::uint64_t size = after_program_headers(n) + rest.size();
    // The extra size lengthens only the claim, not the bytes. With code.size() + 1 the path would
    // end at size + 1, one past the end of the file.
    std::vector<Segment> headers{
        {.type = 3, .offset = after_program_headers(n), .file_size = path.size() + path_size_extra, .align = 1}};
    // The copy names the same valid path, so the repetition alone is what must be refused.
    if (twice) headers.push_back(headers.front());
    headers.push_back({.file_size = size, .memory_size = size});
    return elf_program_with(headers, rest);
  };
  const std::uint64_t whole = after_program_headers(1) + code.size();  // of one segment alone
  const auto loads = [&](std::vector<Segment> segments) { return elf_program_with(segments, code); };
  const auto nulls = [&](std::size_t count) {
    // Null entries fill up the count, and the first is replaced by a segment that loads just the
    // headers, so only their number varies. 73 headers of 56 bytes take 4088 bytes and fit in a
    // 4096-byte page; 74 take 4144 and do not.
    std::vector<Segment> headers(count, Segment{.type = 0});
    headers.front() = {.file_size = after_program_headers(count), .memory_size = after_program_headers(count)};
    return elf_program_with(headers, "");
  };
  struct Case {
    const char* shows;
    std::string bytes;
    bool native;
  };
  // In the accepted pair the first segment ends in memory at 0x1000, where the second starts; with
  // 0x1800 bytes in memory it would run into it. Offset 0x1000 and address 0x2000 agree within a 4
  // KiB page but not modulo the segment's own alignment of 0x2000. In the last case the file's
  // part ends exactly at 2^64, and only the larger size in memory wraps, to 0x1000.
  const Case cases[] = {
      {"the loader of this system", with_loader(loader + '\0'), true},
      {"a loader that is not here", with_loader("/lib64/ld-hearthlode-x86-64.so.9" + std::string(1, '\0')), false},
      {"the loader's path one byte past the file's end", with_loader(loader + '\0', code.size() + 1), false},
      {"the loader's path without its end", with_loader(loader), false},
      {"the loader's path with a zero byte inside", with_loader(loader + '\0' + "/x" + '\0'), false},
      {"two loaders", with_loader(loader + '\0', 0, true), false},
      {"73 program headers, as many as the kernel reads", nulls(73), true},
      {"74 program headers", nulls(74), false},
      {"200 program headers", nulls(200), false},
      {"two segments one after the other",
       loads({{.file_size = 0x1000, .memory_size = 0x1000}, {.offset = 0x1000, .file_size = 0x1000, .address = 0x1000, .memory_size = 0x1800}}),
       true},
      {"two segments that overlap",
       loads({{.file_size = 0x1000, .memory_size = 0x1800}, {.offset = 0x1000, .file_size = 0x1000, .address = 0x1000, .memory_size = 0x1000}}),
       false},
      {"two segments in descending order",
       loads({{.offset = 0x1000, .file_size = 0x1000, .address = 0x4000, .memory_size = 0x1000}, {.file_size = 0x1000, .memory_size = 0x1000}}),
       false},
      {"a segment whose place in memory and in the file differ within a page",
       loads({{.file_size = whole, .address = 0x10, .memory_size = whole}}), false},
      {"a segment whose alignment is no power of two",
       loads({{.file_size = whole, .memory_size = whole, .align = 0x3000}}), false},
      {"a segment its own alignment does not keep",
       loads({{.offset = 0x1000, .file_size = 0x1000, .address = 0x2000, .memory_size = 0x1000, .align = 0x2000}}), false},
      {"a segment larger in the file than in memory", loads({{.file_size = whole, .memory_size = 0x100}}), false},
      {"a segment whose end in memory wraps around",
       loads({{.file_size = 0x1000, .address = ~std::uint64_t{0} - 0xfff, .memory_size = 0x2000}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_native_program(c.bytes), c.native) << c.shows;
}

// A small program of this machine's system, whole and cut short as a
// download can leave it.
TEST(NativeProgram, ARealProgramIsOneOnlyWhole) {
  std::ifstream self("/usr/bin/true", std::ios::binary);
  const std::string program{std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>()};
  // A file that can't be opened reads as empty and stops the test here. The length also makes sure
  // that both cuts below really shorten the program.
  ASSERT_GT(program.size(), 4096u);
  EXPECT_TRUE(is_native_program(program));
  EXPECT_FALSE(is_native_program(program.substr(0, 64))) << "its first 64 bytes";
  EXPECT_FALSE(is_native_program(program.substr(0, 4096))) << "its first 4 KiB";
}

// Programs that start, linked as the launcher is and as the system's are:
// none may be refused by the checks above.
TEST(NativeProgram, ProgramsThatStartHereAreTaken) {
  // The first path is the running test program itself, read through /proc.
  for (const char* path : {"/proc/self/exe", "/bin/sh", "/usr/bin/env", UPDATE_PROBE_NEW}) {
    std::ifstream file(path, std::ios::binary);
    const std::string program{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GT(program.size(), 4096u) << path;
    EXPECT_TRUE(is_native_program(program)) << path;
  }
}

}  // namespace
}  // namespace launcher::platform
