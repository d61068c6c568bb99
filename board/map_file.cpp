#include "map_file.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "board_text.h"

static const char default_text[] =
    "# The default board: a 68332 with 128 KiB ROM, 384 KiB EEPROM, 768 KiB RAM.\n"
    "region ROM     000000 020000\n"
    "region EEPROM  020000 060000\n"
    "region RAM     0c0000 0c0000\n"
    "region IO      fff000 001000\n"
    "\n"
    "block vector-table ROM    000000 000400 vectors\n"
    "block code         ROM    000400 01fc00 kernel\n"
    "block code         EEPROM 020000 004000 bootstrap\n"
    "block memory-map   EEPROM 024000 001000 memmap\n"
    "block unused       EEPROM 025000 05b000 free\n"
    "block data         RAM    0c0000 004000 kernel data\n"
    "block stacks       RAM    0c4000 040000 stacks\n"
    "block heap         RAM    104000 00c000 kernel heap\n"
    "block heap         RAM    110000 010000 scratch\n"
    "block unused       RAM    120000 060000 free\n"
    "block data         IO     fff000 001000 sim registers\n"
    "\n"
    "scratch 110000 010000\n";

const char *mapfile_default_text()
{
    return default_text;
}

// The smallest Stacks block in RAM that check_whole accepts.
constexpr uint32_t STACKS_MINIMUM = 0x2000;
// Regions must start and end on multiples of this.
constexpr uint32_t REGION_ALIGNMENT = 0x1000;

static bool parse_number(std::string word, uint32_t *value)
{
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        word = word.substr(2);
    return hex_parse(word, value);
}

// Case-insensitive, and only the four devices listed are accepted.
static int parse_device(const std::string &word)
{
    for (int device : {MB_DEV_RAM, MB_DEV_ROM, MB_DEV_IO, MB_DEV_EEPROM})
        if (strcasecmp(word.c_str(), map_device_text(device)) == 0)
            return device;
    return -1;
}

// A word that parses as hex is taken as a type number and must be below MB_TYPES, with no name
// tried after it. Otherwise the word is compared, case-insensitively, with each type's text with
// blanks turned into "-", so "rom-backup" matches "ROM Backup".
static int parse_type(const std::string &word)
{
    uint32_t number;
    if (hex_parse(word, &number))
        return number < MB_TYPES ? (int)number : -1;
    for (int type = 0; type < MB_TYPES; type++) {
        std::string text = map_type_text(type);
        for (char &c : text)
            if (c == ' ')
                c = '-';
        if (strcasecmp(word.c_str(), text.c_str()) == 0)
            return type;
    }
    return -1;
}

// Computed in 64 bits so an end at the top of the address space does not wrap: ff000000 + 01000000
// gives 0x100000000, not 0.
static uint64_t end_of(uint32_t start, uint32_t size)
{
    return (uint64_t)start + size;
}

// Ranges are half-open, so a block ending exactly where another starts does not overlap it.
static bool overlaps(uint32_t a, uint32_t a_size, uint32_t b, uint32_t b_size)
{
    return a < end_of(b, b_size) && b < end_of(a, a_size);
}

// Returns the first region that wholly holds the range, or null.
static const memory_region *region_holding(const board_layout &layout, uint32_t start,
                                           uint32_t size)
{
    for (const memory_region &r : layout.regions)
        if (start >= r.start && end_of(start, size) <= end_of(r.start, r.size))
            return &r;
    return nullptr;
}

// Checked in order: exactly four words, a known device, hex numbers, a non-zero size that stays
// within 32 bits, and no overlap with an earlier region.
static std::string parse_region(const std::vector<std::string> &words, board_layout *layout)
{
    memory_region region;
    if (words.size() != 4)
        return "region takes a device, a start and a size";
    region.device = parse_device(words[1]);
    if (region.device < 0)
        return "unknown device \"" + words[1] + "\"";
    if (!parse_number(words[2], &region.start) || !parse_number(words[3], &region.size))
        return "bad hexadecimal number";
    if (region.size == 0 || end_of(region.start, region.size) > 0x100000000ull)
        return "region is empty or runs past the end of the address space";
    for (const memory_region &other : layout->regions)
        if (overlaps(region.start, region.size, other.start, other.size))
            return "region overlaps another region";
    layout->regions.push_back(region);
    return "";
}

static std::string parse_block(const std::vector<std::string> &words, board_layout *layout)
{
    if (words.size() != 6)
        return "block takes a type, a device, a start, a size and a name";
    map_block block;
    block.type = parse_type(words[1]);
    block.device = parse_device(words[2]);
    // The name is the sixth word, which text_words(line, 6) keeps as the rest of the line, so a
    // name such as "kernel data" may hold blanks.
    block.name = words[5];
    if (block.type < 0)
        return "unknown block type \"" + words[1] + "\"";
    if (block.device < 0)
        return "unknown device \"" + words[2] + "\"";
    if (!parse_number(words[3], &block.start) || !parse_number(words[4], &block.size))
        return "bad hexadecimal number";
    if (block.name.size() > 99 || block.name.find_first_of(":$#") != std::string::npos)
        return "block name longer than 99 characters or holding \":\", \"$\" or \"#\"";
    const memory_region *region = region_holding(*layout, block.start, block.size);
    if (block.size == 0 || region == nullptr || region->device != block.device)
        return "block does not lie inside a region of its device";
    for (const map_block &other : layout->blocks)
        if (overlaps(block.start, block.size, other.start, other.size))
            return "block overlaps block \"" + other.name + "\"";
    // Only the first Stacks block in RAM is recorded; later ones are kept as blocks but do not
    // count toward the minimum.
    if (block.type == MB_STACKS && block.device == MB_DEV_RAM && layout->stacks_size == 0) {
        layout->stacks_start = block.start;
        layout->stacks_size = block.size;
    }
    layout->blocks.push_back(block);
    return "";
}

// A later scratch line replaces an earlier one. Its placement is checked only in check_whole.
static std::string parse_scratch(const std::vector<std::string> &words, board_layout *layout)
{
    if (words.size() != 3)
        return "scratch takes a start and a size";
    if (!parse_number(words[1], &layout->scratch_start) ||
        !parse_number(words[2], &layout->scratch_size))
        return "bad hexadecimal number";
    return "";
}

// The whole buffer must lie inside one RAM block that is not Unused; spanning two adjacent blocks
// is refused.
static bool scratch_in_use(const board_layout &layout)
{
    for (const map_block &b : layout.blocks)
        if (b.device == MB_DEV_RAM && b.type != MB_UNUSED && layout.scratch_start >= b.start &&
            end_of(layout.scratch_start, layout.scratch_size) <= end_of(b.start, b.size))
            return true;
    return false;
}

// The total is the sum of region sizes. The default map gives 0x20000 + 0x60000 + 0xc0000 + 0x1000
// bytes, well under the limit.
static std::string check_whole(const board_layout &layout)
{
    uint64_t total = 0;
    for (const memory_region &r : layout.regions)
        total += r.size;
    if (total > MEMORY_TOTAL_LIMIT)
        return "more memory than the board can hold (64 MiB)";
    if (layout.stacks_size < STACKS_MINIMUM)
        return "no Stacks block of at least 0x2000 bytes in RAM";
    if (layout.scratch_size == 0)
        return "no scratch buffer";
    if (!scratch_in_use(layout))
        return "the scratch buffer does not lie inside one RAM block in use";
    for (const memory_region &r : layout.regions)
        if (r.start % REGION_ALIGNMENT != 0 || r.size % REGION_ALIGNMENT != 0)
            return "region at " + hex_word(r.start, 6) +
                   " does not start and end on a 4 KiB boundary (the processor maps whole pages)";
    return "";
}

std::string mapfile_parse(const std::string &text, const std::string &origin, board_layout *layout)
{
    *layout = board_layout();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); number++) {
        // A "#" anywhere ends the line, which is why block names may not hold one.
        line = line.substr(0, line.find('#'));
        // region and scratch reparse the line into all its words, so extra words count against
        // their word counts. block keeps the six-word split with its name as the rest of the line.
        std::vector<std::string> words = text_words(line, 6);
        if (words.empty())
            continue;
        std::string why;
        if (words[0] == "region")
            why = parse_region(text_words(line), layout);
        else if (words[0] == "block")
            why = parse_block(words, layout);
        else if (words[0] == "scratch")
            why = parse_scratch(text_words(line), layout);
        else
            why = "unknown directive \"" + words[0] + "\"";
        if (!why.empty())
            return origin + ":" + std::to_string(number) + ": " + why;
    }
    std::string why = check_whole(*layout);
    return why.empty() ? "" : origin + ":0: " + why;
}

std::string mapfile_read(const std::string &path, board_layout *layout)
{
    std::ifstream file(path);
    if (!file)
        return path + ": cannot be read";
    std::stringstream text;
    text << file.rdbuf();
    return mapfile_parse(text.str(), path, layout);
}

// Memory is cleared before the regions are added. map_set_blocks also sorts the blocks and closes
// any open download.
void mapfile_install(const board_layout &layout)
{
    memory_clear();
    for (const memory_region &r : layout.regions)
        memory_add_region(r.device, r.start, r.size);
    map_set_blocks(layout.blocks);
    map_set_scratch(layout.scratch_start, layout.scratch_size);
}
