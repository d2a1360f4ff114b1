// The first bytes of a program as the ELF format lays them out, for tests
// of what the launcher accepts as a program it can start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::test {

struct ElfShape {
  std::uint8_t elf_class = 2;        // 1: 32-bit, 2: 64-bit
  std::uint8_t byte_order = 1;       // 1: little-endian, 2: big-endian
  std::uint16_t type = 3;            // 2: executable, 3: position-independent, 1: relocatable object
  std::uint16_t machine = 62;        // 62: x86-64, 183: AArch64, 3: i386
  std::uint16_t header_size = 64;    // the header's own size field
};

// A whole 64-byte header of that shape (the 64-bit layout, little-endian
// fields) followed by rest.
inline std::string elf_program(ElfShape shape = {}, std::string_view rest = "\x7f rest of the program") {
  std::string bytes(64, '\0');
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  };
  bytes.replace(0, 4, "\x7f" "ELF");
  bytes[4] = static_cast<char>(shape.elf_class);
  bytes[5] = static_cast<char>(shape.byte_order);
  bytes[6] = 1;  // the format's version
  put16(16, shape.type);
  put16(18, shape.machine);
  bytes[20] = 1;  // the object file's version
  put16(52, shape.header_size);
  return bytes + std::string(rest);
}

}  // namespace launcher::test
