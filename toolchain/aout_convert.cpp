/*
 * Converts a linked m68k ELF executable into the board's a.out image. elf_read parses the image,
 * find_layout checks that the text, the data parts and the bss lie back to back and works out
 * their padded sizes, stabs_rewrite prepares the debugging entries, and symbols_of maps the ELF
 * symbols to a.out types; then name_statics_after_their_stabs renames numbered statics. The image
 * is built in a fixed order: the header, the text, each data part, the stab nlists, the symbol
 * nlists and the string table. The header's symbol size counts both kinds of nlist, so the two
 * lists must be final before the header is encoded.
 */
#include "aout_convert.h"

#include <algorithm>
#include <map>

#include "aout_format.h"
#include "byteorder.h"
#include "elf_file.h"
#include "stabs.h"

namespace {

// These are the standard ELF e_type value for an executable and the e_machine value for the
// Motorola 68000 family.
constexpr uint16_t ET_EXEC = 2, EM_68K = 4;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
uint32_t padded(uint32_t size)
{
    return (size + 3) & ~3u;
}

// The a.out data is the ELF's data followed by the global offset table, which a
// PIC member of libgcc brings (.got.plt and .got): addresses of data,
// initialised like any other.
bool is_data_part(const std::string &name)
{
    return name == ".data" || name == ".got" || name == ".got.plt";
}

struct layout {
    int text = -1, bss = -1; // section indexes
    std::vector<int> data;   // the data parts that hold bytes, in address order
    uint32_t start = 0, text_size = 0, data_size = 0, bss_size = 0;
};

// For example, with a text of 0x1235 bytes at 0x20000, the padded text size is 0x1238, so the
// first data part must start at 0x21238. Data parts of size 0 and a bss of size 0 are not placed
// at all, and sections that are not allocated, such as the symbol and stab tables, pass without a
// check.
bool find_layout(const elf_file &elf, layout *l, std::string *error)
{
    for (size_t i = 0; i < elf.sections.size(); i++) {
        const elf_section &s = elf.sections[i];
        if (s.type == ELF_SHT_REL || s.type == ELF_SHT_RELA) {
            *error = "relocations left in " + s.name;
            return false;
        }
        if (s.name == ".text")
            l->text = (int)i;
        else if (s.name == ".bss")
            l->bss = (int)i;
        else if (is_data_part(s.name)) {
            if (s.size > 0)
                l->data.push_back((int)i);
        } else if ((s.flags & ELF_SHF_ALLOC) && s.size > 0) {
            *error = "section " + s.name + " lies outside text, data and bss";
            return false;
        }
    }
    // A NOBITS text has no bytes to copy into the image, so it is refused like a missing one.
    if (l->text < 0 || elf.sections[l->text].type == ELF_SHT_NOBITS) {
        *error = "no text";
        return false;
    }
    const elf_section &text = elf.sections[l->text];
    l->start = text.addr;
    l->text_size = padded(text.size);
    // The running end is kept in 64 bits so that adding sizes cannot wrap; the end may reach 2^32
    // but not go past it.
    uint64_t end = (uint64_t)text.addr + l->text_size;
    // The data parts are placed in address order, whatever their order among the ELF sections.
    std::sort(l->data.begin(), l->data.end(),
              [&](int a, int b) { return elf.sections[a].addr < elf.sections[b].addr; });
    for (int index : l->data) {
        const elf_section &data = elf.sections[index];
        if (data.addr != end || data.type == ELF_SHT_NOBITS) {
            *error = data.name == ".data" ? "data does not follow the text directly"
                                          : data.name + " does not follow the data directly";
            return false;
        }
        l->data_size += padded(data.size);
        end += padded(data.size);
    }
    if (l->bss >= 0 && elf.sections[l->bss].size > 0) {
        const elf_section &bss = elf.sections[l->bss];
        if (bss.addr != end) {
            *error = "bss does not follow the data directly";
            return false;
        }
        l->bss_size = padded(bss.size);
        end += l->bss_size;
    }
    if (end > (uint64_t)1 << 32) {
        *error = "program runs past the end of the address space";
        return false;
    }
    return true;
}

// Symbol values stay as they are in the ELF. Any symbol whose binding is not local, whether global
// or weak, gets N_EXT. The bounds check stops special section numbers from indexing past the
// section list.
std::vector<aout_symbol> symbols_of(const elf_file &elf, const layout &l)
{
    std::vector<aout_symbol> result;
    for (const elf_symbol &s : elf.symbols) {
        if (s.type == ELF_STT_SECTION || s.type == ELF_STT_FILE || s.name.empty())
            continue;
        int type;
        if (s.section == ELF_SHN_ABS && s.binding == ELF_STB_LOCAL)
            continue; // an assembler's constant, no place in the program
        if (s.section == ELF_SHN_ABS)
            type = N_ABS;
        else if (s.section == l.text)
            type = N_TEXT;
        else if (s.section < elf.sections.size() && is_data_part(elf.sections[s.section].name))
            type = N_DATA;
        else if (s.section == l.bss)
            type = N_BSS;
        else
            continue; // undefined, or in a section that holds nothing
        if (s.binding != ELF_STB_LOCAL)
            type |= N_EXT;
        result.push_back({"_" + s.name, (uint8_t)type, s.value});
    }
    return result;
}

// "count.0" becomes "count" when a static-variable stab of that name has its address.
void name_statics_after_their_stabs(const std::vector<stab_entry> &stabs,
                                    std::vector<aout_symbol> *symbols)
{
    // Maps each address to the names of the N_STSYM stabs placed there, each name being the stab
    // text up to its ':'.
    std::map<uint32_t, std::vector<std::string>> statics;
    for (const stab_entry &e : stabs)
        if (e.type == N_STSYM)
            statics[e.value].push_back(e.text.substr(0, e.text.find(':')));
    for (aout_symbol &s : *symbols) {
        if (s.type & N_EXT)
            continue;
        auto found = statics.find(s.value);
        if (found == statics.end())
            continue;
        for (const std::string &name : found->second) {
            std::string prefix = "_" + name + ".";
            // Only a name of the form "_" + name + "." followed by one or more digits matches, so
            // "_count.0" becomes "_count" while "_count.a" or "_count." stays unchanged.
            if (s.name.size() > prefix.size() && s.name.compare(0, prefix.size(), prefix) == 0 &&
                s.name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
                s.name = "_" + name;
        }
    }
}

// Offsets 0 to 3 hold the table's length and offset 4 the empty name, so the first real string
// lands at offset 5; offsets makes a repeated string share one copy.
struct string_table {
    std::vector<unsigned char> bytes{0, 0, 0, 0, 0}; // length word, then an empty name
    std::map<std::string, uint32_t> offsets{{"", 4}};

    uint32_t offset_of(const std::string &text)
    {
        auto found = offsets.find(text);
        if (found != offsets.end())
            return found->second;
        uint32_t offset = (uint32_t)bytes.size();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return offsets[text] = offset;
    }
};

void append_nlist(std::vector<unsigned char> *image, const aout_nlist &entry)
{
    unsigned char bytes[AOUT_NLIST_SIZE];
    aout_encode_nlist(entry, bytes);
    image->insert(image->end(), bytes, bytes + sizeof bytes);
}

// Zero-fills size bytes and then copies the section's bytes into the front of them, so the padding
// up to a multiple of 4 stays zero, and an index of -1 gives only zeros.
void append_section(std::vector<unsigned char> *image, const elf_file &elf, int index,
                    uint32_t size)
{
    size_t at = image->size();
    image->resize(at + size, 0);
    if (index >= 0 && size > 0) {
        const std::vector<unsigned char> &bytes = elf.sections[index].bytes;
        std::copy(bytes.begin(), bytes.end(), image->begin() + at);
    }
}

} // namespace

int aout_convert(const std::vector<unsigned char> &elf_image, std::vector<unsigned char> *aout,
                 std::vector<std::string> *warnings, std::string *error)
{
    elf_file elf;
    if (!elf_read(elf_image, &elf, error))
        return 0;
    if (elf.type != ET_EXEC || elf.machine != EM_68K) {
        *error = "not a linked m68k executable";
        return 0;
    }
    layout l;
    if (!find_layout(elf, &l, error))
        return 0;
    std::vector<stab_entry> stabs = stabs_rewrite(elf.stabs, warnings);
    std::vector<aout_symbol> symbols = symbols_of(elf, l);
    name_statics_after_their_stabs(stabs, &symbols);

    // a_entry is the text start, and the symbol size is the number of nlists times
    // AOUT_NLIST_SIZE.
    aout_header header{AOUT_MAGIC,
                       (int32_t)l.text_size,
                       (int32_t)l.data_size,
                       (int32_t)l.bss_size,
                       (uint32_t)((stabs.size() + symbols.size()) * AOUT_NLIST_SIZE),
                       l.start,
                       0,
                       0};
    aout->assign(AOUT_HEADER_SIZE, 0);
    aout_encode_header(header, aout->data());
    append_section(aout, elf, l.text, l.text_size);
    for (int index : l.data)
        append_section(aout, elf, index, padded(elf.sections[index].size));
    string_table strings;
    for (const stab_entry &e : stabs)
        append_nlist(aout, {strings.offset_of(e.text), e.type, e.other, e.desc, e.value});
    for (const aout_symbol &s : symbols)
        append_nlist(aout, {strings.offset_of(s.name), s.type, 0, 0, s.value});
    // The length word counts itself as well as the strings, and it is written in the target's byte
    // order.
    target_write_u32(strings.bytes.data(), (uint32_t)strings.bytes.size());
    aout->insert(aout->end(), strings.bytes.begin(), strings.bytes.end());
    return 1;
}
