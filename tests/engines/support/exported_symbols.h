// The names a shared library exports: the defined global and weak symbols of
// its dynamic symbol table, read from the ELF file itself.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace velmora::engine_testing {

// Loads the whole file into memory and follows offsets from the ELF header to the section headers
// to the symbol entries; a file that cannot be opened, or is shorter than an ELF header, gives an
// empty set, just as a library without exports does.
inline std::set<std::string> exported_symbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (eh.e_shoff == 0 || eh.e_shoff + size_t(eh.e_shnum) * sizeof(Elf64_Shdr) > file.size()) return names;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  std::memcpy(sections.data(), file.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& s : sections) {
    // For a symbol table, sh_link is the index of the section holding its names.
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[s.sh_link];
    // Whole entries only: with 24-byte entries, an sh_size of 50 reads offsets 0 and 24.
    for (size_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + s.sh_offset + off, sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      // SHN_UNDEF marks a symbol the library imports.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      names.insert(std::string(file.data() + strtab.sh_offset + sym.st_name));
    }
  }
  return names;
}

}  // namespace velmora::engine_testing
