// The a.out reader and load blocks: the input (after one byte of settings) is an
// executable file. It is read into load blocks, which are measured and laid out
// for EEPROM at their own address or at one from the input, and its symbol table
// is read with every name resolved. The settings byte picks the target byte order.
#include <optional>
#include <string>
#include <vector>

#include "aout.h"
#include "aout_format.h"
#include "byteorder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader input{data, size};
    uint8_t settings = input.byte();
    target_lsb = settings & 1;
    std::optional<uint32_t> rom_address;
    if (settings & 2) {
        std::string word = input.take(4);
        word.resize(4, '\0');
        rom_address = get_u32_be(reinterpret_cast<const unsigned char *>(word.data()));
    }
    std::string path = fuzz_file_with(input.rest());
    if (path.empty())
        return 0;

    load_block_list blocks;
    if (aout_read_blocks(fuzz_null_stream(), path.c_str(), &blocks) == 1) {
        uint32_t a, b;
        load_blocks_lowest_start(blocks, &a);
        load_blocks_highest_end(blocks, &a);
        load_blocks_span(blocks, &a, &b);
        load_blocks_program_size(blocks, &a);
        load_blocks_rom_size(blocks, &a);
        load_block_list placed;
        load_blocks_rom_layout(blocks, &placed, rom_address);
        load_blocks_free(&placed);
    }
    load_blocks_free(&blocks);

    std::vector<aout_symbol> symbols;
    std::string error;
    aout_read_symbols(path.c_str(), &symbols, &error);
    target_lsb = 0;
    return 0;
}
