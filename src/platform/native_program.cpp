#include "platform/native_program.h"

#include <elf.h>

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

}  // namespace

bool is_native_program(std::string_view bytes) {
  if (bytes.size() < sizeof(Header)) return false;
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  // The byte order is checked first: the wider fields are then read as
  // they were written.
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == kClass &&
         header.e_ident[EI_DATA] == kByteOrder && header.e_ident[EI_VERSION] == EV_CURRENT &&
         (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == kMachine &&
         header.e_ehsize == sizeof(Header);
}

}  // namespace launcher::platform
