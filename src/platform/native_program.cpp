#include "platform/native_program.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace launcher::platform {
namespace {

#if defined(__x86_64__)
constexpr unsigned char kClass = ELFCLASS64;
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned char kClass = ELFCLASS64;
constexpr std::uint16_t kMachine = EM_AARCH64;
#else
#error "no ELF machine known for this build's processor"
#endif
constexpr unsigned char kByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

using Header = std::conditional_t<kClass == ELFCLASS64, Elf64_Ehdr, Elf32_Ehdr>;
using ProgramHeader = std::conditional_t<kClass == ELFCLASS64, Elf64_Phdr, Elf32_Phdr>;

// Whether [offset, offset + length) lies within a file of size bytes; the
// values come from the file itself, so no sum may wrap.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

bool header_fits_here(const Header& header) {
  // The byte order is checked first: the wider fields are then read as
  // they were written.
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == kClass &&
         header.e_ident[EI_DATA] == kByteOrder && header.e_ident[EI_VERSION] == EV_CURRENT &&
         (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == kMachine &&
         header.e_ehsize == sizeof(Header);
}

// The kernel maps the loadable segments from the file: one that reaches past
// its end (a download cut short that still has a whole header) fails to
// start, or starts and crashes, only once it has replaced the launcher.
bool segments_within(const Header& header, std::string_view bytes) {
  if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0) return false;
  if (!within(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ProgramHeader), bytes.size())) return false;
  bool loads = false;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    ProgramHeader program;
    std::memcpy(&program, bytes.data() + header.e_phoff + i * sizeof program, sizeof program);
    if (program.p_type != PT_LOAD) continue;
    if (!within(program.p_offset, program.p_filesz, bytes.size())) return false;
    loads = true;
  }
  return loads;
}

}  // namespace

bool is_native_program(std::string_view bytes) {
  if (bytes.size() < sizeof(Header)) return false;
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  return header_fits_here(header) && segments_within(header, bytes);
}

}  // namespace launcher::platform
