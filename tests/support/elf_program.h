// A program as the ELF format lays it out, for tests of what the launcher
// accepts as a program it can start: a 64-byte header, one program header
// right after it, and one loadable segment that covers the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::test {

struct ElfShape {
  std::uint8_t elf_class = 2;        // 1: 32-bit, 2: 64-bit
  std::uint8_t byte_order = 1;       // 1: little-endian, 2: big-endian
  std::uint16_t type = 3;            // 2: executable, 3: position-independent, 1: relocatable object
  std::uint16_t machine = 62;        // 62: x86-64, 183: AArch64, 3: i386
  std::uint16_t header_size = 64;    // the header's own size field
};

// Where the fields a test makes lie sit (the 64-bit layout).
namespace elf_field {
inline constexpr std::size_t kProgramHeadersAt = 32;    // e_phoff, 8 bytes
inline constexpr std::size_t kProgramHeaderSize = 54;   // e_phentsize, 2 bytes
inline constexpr std::size_t kProgramHeaderCount = 56;  // e_phnum, 2 bytes
inline constexpr std::size_t kSegmentType = 64;         // the first program header's p_type, 4 bytes
inline constexpr std::size_t kSegmentOffset = 72;       // its p_offset, 8 bytes
inline constexpr std::size_t kSegmentFileSize = 96;     // its p_filesz, 8 bytes
}  // namespace elf_field

// bytes with the little-endian field of width bytes at `at` set to value.
inline std::string with_field(std::string bytes, std::size_t at, std::size_t width, std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A whole program of that shape (the 64-bit layout, little-endian fields)
// whose loadable segment ends where rest ends.
inline std::string elf_program(ElfShape shape = {}, std::string_view rest = "\x7f rest of the program") {
  constexpr std::size_t kHeader = 64;
  constexpr std::size_t kProgramHeader = 56;
  std::string bytes(kHeader + kProgramHeader, '\0');
  bytes.replace(0, 4, "\x7f" "ELF");
  bytes[4] = static_cast<char>(shape.elf_class);
  bytes[5] = static_cast<char>(shape.byte_order);
  bytes[6] = 1;  // the format's version
  bytes = with_field(std::move(bytes), 16, 2, shape.type);
  bytes = with_field(std::move(bytes), 18, 2, shape.machine);
  bytes[20] = 1;  // the object file's version
  bytes = with_field(std::move(bytes), elf_field::kProgramHeadersAt, 8, kHeader);
  bytes = with_field(std::move(bytes), 52, 2, shape.header_size);
  bytes = with_field(std::move(bytes), elf_field::kProgramHeaderSize, 2, kProgramHeader);
  bytes = with_field(std::move(bytes), elf_field::kProgramHeaderCount, 2, 1);
  const std::uint64_t size = bytes.size() + rest.size();
  bytes = with_field(std::move(bytes), elf_field::kSegmentType, 4, 1);  // PT_LOAD
  bytes = with_field(std::move(bytes), 68, 4, 5);                      // readable, executable
  bytes = with_field(std::move(bytes), elf_field::kSegmentOffset, 8, 0);
  bytes = with_field(std::move(bytes), elf_field::kSegmentFileSize, 8, size);
  bytes = with_field(std::move(bytes), 104, 8, size);     // p_memsz
  bytes = with_field(std::move(bytes), 112, 8, 0x1000);   // p_align
  return bytes + std::string(rest);
}

// One program header as a test lays it out.
struct Segment {
  std::uint32_t type = 1;  // 1: loadable, 3: the loader's path, 0: none
  std::uint64_t offset = 0;
  std::uint64_t file_size = 0;
  std::uint64_t address = 0;
  std::uint64_t memory_size = 0;
  std::uint64_t align = 0x1000;
};

// Where the bytes after n program headers begin.
constexpr std::uint64_t after_program_headers(std::size_t n) { return 64 + 56 * n; }

// A position-independent x86-64 program whose program headers are segments,
// in order, followed by rest; what the segments name is the test's to say.
inline std::string elf_program_with(const std::vector<Segment>& segments, std::string_view rest) {
  std::string bytes = elf_program({}, "").substr(0, 64);
  bytes = with_field(std::move(bytes), elf_field::kProgramHeaderCount, 2, segments.size());
  for (const auto& segment : segments) {
    std::string header(56, '\0');
    header = with_field(std::move(header), 0, 4, segment.type);
    header = with_field(std::move(header), 4, 4, 5);  // readable, executable
    header = with_field(std::move(header), 8, 8, segment.offset);
    header = with_field(std::move(header), 16, 8, segment.address);
    header = with_field(std::move(header), 24, 8, segment.address);
    header = with_field(std::move(header), 32, 8, segment.file_size);
    header = with_field(std::move(header), 40, 8, segment.memory_size);
    header = with_field(std::move(header), 48, 8, segment.align);
    bytes += header;
  }
  return bytes + std::string(rest);
}

}  // namespace launcher::test
