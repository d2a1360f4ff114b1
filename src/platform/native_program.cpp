#include "platform/native_program.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The kernel reads at most this many bytes of program headers; a program
// with more is refused at exec.
constexpr std::uint64_t kMostProgramHeaderBytes = 4096;

bool power_of_two(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The loader the program names, a plain path that ends at its only zero byte,
// must be here: a program built for another system's loader fails to start.
bool interpreter_here(const ProgramHeader& program, std::string_view bytes) {
  if (program.p_filesz < 2) return false;
  const auto path = bytes.substr(program.p_offset, program.p_filesz);
  if (path.back() != '\0' || path.find('\0') != path.size() - 1) return false;
  struct stat found {};
  return ::stat(path.data(), &found) == 0 && S_ISREG(found.st_mode) && ::access(path.data(), X_OK) == 0;
}

// A segment the kernel can map: its file part no larger than its memory, its
// place in memory and in the file the same distance into a page (mmap maps
// whole pages from the file), and its own alignment a power of two that both
// places keep, as the dynamic loader requires.
bool segment_maps(const ProgramHeader& program, std::uint64_t page) {
  if (program.p_filesz > program.p_memsz) return false;
  if (program.p_vaddr > ~std::uint64_t{0} - program.p_memsz) return false;
  if ((program.p_vaddr - program.p_offset) % page != 0) return false;
  if (program.p_align <= 1) return true;
  return power_of_two(program.p_align) && (program.p_vaddr - program.p_offset) % program.p_align == 0;
}

// What the kernel and the loader check before the program runs, so that a
// program failing them is refused here rather than once it has replaced the
// launcher: every part a program header names lies within the file (a
// download cut short that still has a whole header maps nothing), the
// segments can be mapped, in ascending order without overlapping (the later
// would silently cover the earlier), and a loader, when one is named, is
// here.
bool segments_fit(const Header& header, std::string_view bytes) {
  if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0) return false;
  const std::uint64_t table = std::uint64_t{header.e_phnum} * sizeof(ProgramHeader);
  if (table > kMostProgramHeaderBytes || !within(header.e_phoff, table, bytes.size())) return false;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t page = page_size > 0 ? static_cast<std::uint64_t>(page_size) : 4096;
  bool loads = false;
  bool interpreter = false;
  std::uint64_t loaded_to = 0;  // the end in memory of the last segment so far
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    ProgramHeader program;
    std::memcpy(&program, bytes.data() + header.e_phoff + i * sizeof program, sizeof program);
    if (!within(program.p_offset, program.p_filesz, bytes.size())) return false;
    if (program.p_type == PT_INTERP) {
      if (interpreter || !interpreter_here(program, bytes)) return false;
      interpreter = true;
    }
    if (program.p_type != PT_LOAD) continue;
    if (!segment_maps(program, page) || (loads && program.p_vaddr < loaded_to)) return false;
    loaded_to = program.p_vaddr + program.p_memsz;
    loads = true;
  }
  return loads;
}

}  // namespace

bool is_native_program(std::string_view bytes) {
  if (bytes.size() < sizeof(Header)) return false;
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  return header_fits_here(header) && segments_fit(header, bytes);
}

}  // namespace launcher::platform
