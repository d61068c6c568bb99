/*
 * Reads a big-endian 32-bit ELF image held in memory into an elf_file: elf_read checks the
 * identification, then read_sections copies each section's bytes and name, read_symbols decodes
 * every symbol table against its linked string table, and read_stabs decodes .stab against
 * .stabstr. All share one reader holding the image and the error text, and each step stops at the
 * first bad offset or size with that text set. The order matters: symbols and stabs look sections
 * up in the list read_sections fills.
 */
#include "elf_file.h"

#include "byteorder.h"

namespace {

struct reader {
    const std::vector<unsigned char> &image;
    std::string *error;

    // Adding in 64 bits keeps offset plus size of two 32-bit values from wrapping.
    bool fits(uint64_t offset, uint64_t size) const { return offset + size <= image.size(); }
    uint32_t u32(uint64_t at) const { return get_u32_be(&image[at]); }
    uint16_t u16(uint64_t at) const { return (uint16_t)get_u16_be(&image[at]); }
    bool fail(const std::string &why)
    {
        *error = why;
        return false;
    }
};

// The NUL-terminated text at offset in a table held as bytes.
bool text_in(reader &r, const std::vector<unsigned char> &table, uint64_t offset, std::string *text)
{
    // The end is searched first and both are then checked: an offset past the table, or a name
    // with no NUL before the table ends, is refused.
    size_t end = offset;
    while (end < table.size() && table[end] != 0)
        end++;
    if (offset >= table.size() || end >= table.size())
        return r.fail("a name lies outside its string table");
    text->assign((const char *)&table[offset], end - offset);
    return true;
}

bool read_sections(reader &r, elf_file *elf)
{
    // e_shoff is at 32, and e_shentsize, e_shnum and e_shstrndx at 46, 48 and 50 of the 52-byte
    // header.
    uint32_t shoff = r.u32(32);
    uint16_t shentsize = r.u16(46), shnum = r.u16(48), shstrndx = r.u16(50);
    // Only 40-byte entries, the 32-bit section header size, are accepted, and shstrndx must name
    // one of them.
    if (shentsize != 40 || !r.fits(shoff, (uint64_t)shnum * 40) || shstrndx >= shnum)
        return r.fail("bad section header table");
    std::vector<uint32_t> name_offsets;
    for (uint16_t i = 0; i < shnum; i++) {
        uint64_t at = shoff + (uint64_t)i * 40;
        // Type at 4, flags at 8, addr at 12, size at 20, link at 24; the file offset at 16 is used
        // only to copy the bytes.
        elf_section s{"", r.u32(at + 4), r.u32(at + 8), r.u32(at + 12), r.u32(at + 20),
                      r.u32(at + 24), {}};
        uint32_t offset = r.u32(at + 16);
        // Section 0 is the null entry and NOBITS takes no file space, so neither gets bytes.
        if (s.type != ELF_SHT_NOBITS && i != 0) {
            if (!r.fits(offset, s.size))
                return r.fail("a section lies outside the file");
            s.bytes.assign(r.image.begin() + offset, r.image.begin() + offset + s.size);
        }
        name_offsets.push_back(r.u32(at));
        elf->sections.push_back(std::move(s));
    }
    // Names are resolved in a second pass, since the string table section may come after the
    // sections it names.
    for (uint16_t i = 0; i < shnum; i++)
        if (!text_in(r, elf->sections[shstrndx].bytes, name_offsets[i], &elf->sections[i].name))
            return false;
    return true;
}

bool read_symbols(reader &r, elf_file *elf)
{
    for (const elf_section &s : elf->sections) {
        if (s.type != ELF_SHT_SYMTAB)
            continue;
        // link names the string table; a size that is not a multiple of 16, the 32-bit symbol
        // entry size, is refused.
        if (s.link >= elf->sections.size() || s.bytes.size() % 16 != 0)
            return r.fail("bad symbol table");
        const std::vector<unsigned char> &names = elf->sections[s.link].bytes;
        for (size_t at = 16; at < s.bytes.size(); at += 16) { // entry 0 is the null symbol
            const unsigned char *e = &s.bytes[at];
            // st_value at 4, st_info at 12 split into type (low four bits) and binding (high
            // four), st_shndx at 14.
            elf_symbol symbol{"", get_u32_be(e + 4), e[12] & 0xF, e[12] >> 4,
                              (uint16_t)get_u16_be(e + 14)};
            if (!text_in(r, names, get_u32_be(e), &symbol.name))
                return false;
            elf->symbols.push_back(std::move(symbol));
        }
    }
    return true;
}

const elf_section *named(const elf_file &elf, const char *name)
{
    for (const elf_section &s : elf.sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Each unit of .stab begins with a header entry (type 0) whose value is the size
// of the unit's strings; the names of its entries count from the unit's base.
bool read_stabs(reader &r, elf_file *elf)
{
    const elf_section *stab = named(*elf, ".stab"), *strings = named(*elf, ".stabstr");
    if (stab == nullptr)
        return true;
    if (strings == nullptr || stab->bytes.size() % 12 != 0)
        return r.fail("bad .stab section");
    uint64_t base = 0, next_base = 0;
    for (size_t at = 0; at < stab->bytes.size(); at += 12) {
        const unsigned char *e = &stab->bytes[at];
        // A 12-byte stab: string offset at 0, type at 4, other at 5, desc at 6, value at 8.
        stab_entry entry{e[4], e[5], (uint16_t)get_u16_be(e + 6), get_u32_be(e + 8), ""};
        uint32_t strx = get_u32_be(e);
        if (entry.type == 0) {
            // Units whose headers give string sizes 100 and then 40 get bases 0 and 100, so strx 5
            // in the second unit names the text at 105.
            base = next_base;
            next_base += entry.value;
            continue;
        }
        // A strx of 0 means no text, and the entry keeps an empty string.
        if (strx != 0 && !text_in(r, strings->bytes, base + strx, &entry.text))
            return false;
        elf->stabs.push_back(std::move(entry));
    }
    return true;
}

} // namespace

int elf_read(const std::vector<unsigned char> &image, elf_file *elf, std::string *error)
{
    *elf = elf_file{};
    reader r{image, error};
    static const unsigned char ident[] = {0x7F, 'E', 'L', 'F', 1, 2};
    // Needs the 52-byte header, the magic, class 1 (32-bit) and data 2 (big-endian).
    if (image.size() < 52 || std::vector<unsigned char>(image.begin(), image.begin() + 6) !=
                                 std::vector<unsigned char>(ident, ident + 6))
        return r.fail("not a 32-bit big-endian ELF file");
    elf->type = r.u16(16);
    elf->machine = r.u16(18);
    // Stops at the first step that fails, with *error set by that step.
    return read_sections(r, elf) && read_symbols(r, elf) && read_stabs(r, elf);
}
