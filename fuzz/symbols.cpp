// The symbol reader's nlist entries and stabs: the input (after one settings
// byte) is read by the reader as a board executable. With bit 0 of the settings
// the input is the whole file; otherwise each line is one entry, its first byte
// the entry's type and the rest its text, laid out by the target as an a.out
// symbol table (values 0x400 upwards), so that stabs come through whole. Then
// the function that holds a program counter is looked up, as "where" does.
#include <string>

#include "aout_format.h"
#include "byteorder.h"
#include "errors.h"
#include "fuzz_support.h"
#include "symread.h"
#include "symtab.h"

namespace {

// An a.out with no text or data: the header, one nlist entry per line, the
// string table.
std::string symbol_image(fuzz_reader *input)
{
    std::string strings(4, '\0'), table;
    for (uint32_t value = 0x400; !input->done(); value += 4) {
        uint8_t type = input->byte();
        std::string text = input->line();
        unsigned char bytes[AOUT_NLIST_SIZE];
        aout_encode_nlist({(uint32_t)strings.size(), type, 0, 0, value}, bytes);
        table.append((const char *)bytes, sizeof bytes);
        strings += text + '\0';
    }
    target_write_u32((unsigned char *)strings.data(), (uint32_t)strings.size());
    aout_header header{AOUT_MAGIC, 0, 0, 0, (uint32_t)table.size(), 0, 0, 0};
    unsigned char bytes[AOUT_HEADER_SIZE];
    aout_encode_header(header, bytes);
    return std::string((const char *)bytes, sizeof bytes) + table + strings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader input{data, size};
    bool whole_file = input.byte() & 1;
    std::string path = fuzz_file_with(whole_file ? input.rest() : symbol_image(&input));
    if (path.empty())
        return 0;
    symtab_init();
    internal_error_ask = 0;
    symread_file(fuzz_null_stream(), path.c_str());
    find_function_by_pc(0x410);
    compile_output = nullptr;
    return 0;
}
