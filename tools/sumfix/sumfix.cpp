/*
 * Loads a board a.out executable's text and data, reads and rewrites the crt0 struct's words
 * inside the text (checksum, dependency pointer, time), lays out the dependency field there, and
 * writes text and data back in place. image_load must succeed before any other call: it checks
 * that the crt0 struct lies inside the loaded text, so the word accessors never index past it. The
 * checksum is chosen so that the sum of the whole 32-bit words of text and data comes to
 * SUMFIX_TARGET. image_store rewrites only the bytes after the header, leaving the header as it
 * was.
 */
#include "sumfix.h"

#include <cstdio>

#include "aout_format.h"
#include "byteorder.h"
#include "paths.h"

constexpr uint32_t FIELD_LIMIT = 1000;
constexpr int SUMFIX_MAX_FILES = 100;
constexpr size_t SUMFIX_MAX_NAME = 99;

// A negative limit means none: limited(500, 200) is 200, and limited(500, -1) is 500.
static int32_t limited(int32_t length, int32_t limit)
{
    return limit >= 0 && limit < length ? limit : length;
}

// bad_layout tells a file whose lengths or crt0 room are wrong apart from one that cannot be
// opened or read; a caller limiting the text (say to 200) gets only that prefix loaded, and a data
// limit of 0 loads no data.
bool image_load(const std::string &path, int header_size, int32_t text_limit, int32_t data_limit,
                exec_image *image, bool *bad_layout)
{
    *bad_layout = false;
    const char *refusal;
    owned_file file(file_open_input(path.c_str(), &refusal));
    if (!file) {
        if (refusal != nullptr)
            fprintf(stderr, "%s is %s\n", path.c_str(), refusal);
        fprintf(stderr, "couldn't open %s for input, aborted\n", path.c_str());
        return false;
    }
    std::vector<unsigned char> bytes(AOUT_HEADER_SIZE);
    int64_t size = file_size_of_stream(file.get());
    bool fits = file_read_at(file.get(), 0, &bytes);
    aout_header header;
    aout_decode_header(bytes.data(), &header);
    *image = exec_image{};
    image->path = path;
    image->header_size = header_size;
    image->text_base = header.a_entry;
    int32_t text = header.a_text, data = header.a_data;
    image->bss_length = header.a_bss;
    // The header's lengths are signed 32-bit values, so negative ones are refused, and the sum is
    // taken in 64 bits so that two large lengths cannot wrap past the file size.
    fits = fits && text >= 0 && data >= 0 && AOUT_HEADER_SIZE + (int64_t)text + data <= size;
    if (!fits) {
        fprintf(stderr, "%s: text and data lengths do not fit the file, aborted\n", path.c_str());
        *bad_layout = true;
        return false;
    }
    image->text_length = limited(text, text_limit);
    image->data_length = limited(data, data_limit);
    image->text.resize(image->text_length);
    image->data.resize(image->data_length);
    // Checked against the limited text length, so a text limit smaller than header_size +
    // CRT0_SIZE fails here even when the file is sound.
    if (header_size < 0 || (int64_t)header_size + CRT0_SIZE > image->text_length) {
        fprintf(stderr, "%s: no room for the crt0 struct in its text, aborted\n", path.c_str());
        *bad_layout = true;
        return false;
    }
    if (!file_read_at(file.get(), AOUT_HEADER_SIZE, &image->text) ||
        !file_read_at(file.get(), AOUT_HEADER_SIZE + text, &image->data)) {
        fprintf(stderr, "couldn't open %s for input, aborted\n", path.c_str());
        return false;
    }
    return true;
}

int image_store(const exec_image &image, bool verbose)
{
    if (verbose)
        printf("Writing to file %s, text: %lx, len %lx, data: %lx, len %lx\n", image.path.c_str(),
               (unsigned long)image.text_base, (unsigned long)image.text_length,
               (unsigned long)(image.text_base + image.text_length),
               (unsigned long)image.data_length);
    // "r+b" keeps the file's length and header; only the bytes from AOUT_HEADER_SIZE on are
    // overwritten, and with limited lengths only those prefixes.
    owned_file file(fopen(image.path.c_str(), "r+b"));
    if (!file) {
        fprintf(stderr, "couldn't open %s for output, aborted\n", image.path.c_str());
        return -1;
    }
    auto put = [&](const std::vector<unsigned char> &bytes) {
        return bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    };
    bool written =
        fseek(file.get(), AOUT_HEADER_SIZE, SEEK_SET) == 0 && put(image.text) && put(image.data);
    // The close is checked as well, because buffered write errors can show up only there.
    if (fclose(file.release()) != 0 || !written) {
        fprintf(stderr, "couldn't write %s, aborted\n", image.path.c_str());
        return -1;
    }
    return 0;
}

// The crt0 struct's word at offset.
static uint32_t image_crt0_word(const exec_image &image, int offset)
{
    return target_read_u32(&image.text[image.header_size + offset]);
}

void image_put_crt0_word(exec_image *image, int offset, uint32_t value)
{
    target_write_u32(&image->text[image->header_size + offset], value);
}

uint32_t image_get_checksum(const exec_image &image)
{
    return image_crt0_word(image, CRT0_CHECKSUM_WORD);
}

void image_put_checksum(exec_image *image, uint32_t value)
{
    image_put_crt0_word(image, CRT0_CHECKSUM_WORD, value);
}

// The field's text offset and length: true, or false when it does not lie in
// the text. With verbose, "Depend ptr at %x, depends at %lx, offset = %lx\n".
static bool image_dependency_field(const exec_image &image, bool verbose, uint32_t *offset,
                                   uint32_t *length)
{
    // The crt0 word holds a target address; subtracting text_base gives a text offset. An address
    // below the base wraps to a huge offset, which the bound check below rejects. For example,
    // text_base + 0x40 gives offset 0x40: the field's 16-bit length is read at 0x40, and its bytes
    // follow from 0x42.
    uint32_t address = image_crt0_word(image, CRT0_DEPENDENCY_WORD);
    *offset = address - image.text_base;
    if (verbose)
        printf("Depend ptr at %x, depends at %lx, offset = %lx\n",
               (unsigned)(image.text_base + image.header_size + CRT0_DEPENDENCY_WORD),
               (unsigned long)address, (unsigned long)*offset);
    // The 64-bit casts keep offset + 2 + length from wrapping around 32 bits.
    if ((uint64_t)*offset + 2 > (uint64_t)image.text_length)
        return false;
    *length = target_read_u16(&image.text[*offset]);
    return (uint64_t)*offset + 2 + *length <= (uint64_t)image.text_length;
}

static uint32_t word_sum(const std::vector<unsigned char> &bytes)
{
    uint32_t sum = 0;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        sum += target_read_u32(&bytes[at]);
    return sum;
}

uint32_t image_compute_checksum(const exec_image &image)
{
    uint32_t sum = word_sum(image.text) + word_sum(image.data);
    // Works modulo 2^32: with old checksum 5 and a word sum of 100, the new value is 5 - 100 +
    // SUMFIX_TARGET. Once it replaces the old word, the sum is 100 - 5 + new, which is
    // SUMFIX_TARGET, provided the checksum word sits on a four-byte boundary of the text.
    return image_get_checksum(image) - sum + SUMFIX_TARGET;
}

// The entries now in the field (those that lie inside it).
static std::vector<dependency> image_dependencies(const exec_image &image, bool verbose)
{
    std::vector<dependency> entries;
    uint32_t offset, length;
    if (!image_dependency_field(image, verbose, &offset, &length))
        return entries;
    // Each entry is a NUL-ended name, padded so its checksum starts an even distance from the
    // field's first byte, then a 4-byte checksum. An empty name, or running out of field, ends the
    // list.
    size_t first = offset + 2, end = first + length, at = first;
    for (;;) {
        size_t name_end = at;
        while (name_end < end && image.text[name_end] != 0)
            name_end++;
        if (name_end >= end || name_end == at)
            return entries;
        std::string name((const char *)&image.text[at], name_end - at);
        at = name_end + 1;
        if ((at - first) % 2 != 0)
            at++;
        if (at + 4 > end)
            return entries;
        entries.push_back({name, target_read_u32(&image.text[at])});
        at += 4;
    }
}

void image_print(const exec_image &image, bool verbose)
{
    unsigned long base = image.text_base, data = base + image.text_length,
                  bss = data + image.data_length;
    printf("File %s:\n", image.path.empty() ? "(unnamed)" : image.path.c_str());
    printf("  Text 0x%lx to 0x%lx (length %ld)\n", base, data, (long)image.text_length);
    printf("  Data 0x%lx to 0x%lx (length %ld)\n", data, bss, (long)image.data_length);
    printf("  Bss  0x%lx to 0x%lx (length %ld)\n", bss, bss + image.bss_length,
           (long)image.bss_length);
    printf("  Checksum: Present %lx, Calculated %lx\n", (unsigned long)image_get_checksum(image),
           (unsigned long)image_compute_checksum(image));
    std::vector<dependency> entries = image_dependencies(image, verbose);
    printf("  Dependencies: ");
    for (size_t i = 0; i < entries.size(); i++)
        printf("%s%s %lx", i ? ", " : "", entries[i].name.c_str(),
               (unsigned long)entries[i].checksum);
    printf("%s\n\n", entries.empty() ? "None" : "");
}

std::string sumfix_base_name(const std::string &path)
{
    // The part after the last of these separators: "a:b/c.x" gives "c.x".
    size_t cut = path.find_last_of("/\\:;>");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

int image_write_dependencies(exec_image *image, const std::vector<dependency> &entries,
                             bool silent, bool verbose)
{
    uint32_t offset, length;
    if (!image_dependency_field(*image, verbose, &offset, &length)) {
        fprintf(stderr, "The dependency field at %lx does not lie in the text of %s\n",
                (unsigned long)image_crt0_word(*image, CRT0_DEPENDENCY_WORD), image->path.c_str());
        return -1;
    }
    int n = (int)entries.size();
    // m is the room for one name. An entry takes at most its name plus a NUL, one pad byte and a
    // 4-byte checksum (name + 6), and one byte is kept for the closing 0. For example, a length of
    // 61 with 3 entries gives 60 / 3 - 6 = 14 characters per name.
    long m = ((long)length - 1) / n - 6;
    if (m < 3 || length > FIELD_LIMIT || n > SUMFIX_MAX_FILES) {
        fprintf(stderr, "Either too many dependencies, or illegal dependency length field\n");
        fprintf(stderr, "Field is %ld, field location is %ld\n", (long)length,
                (long)image_crt0_word(*image, CRT0_DEPENDENCY_WORD));
        return -1;
    }
    // Names are cut to m characters, but never to more than SUMFIX_MAX_NAME: an m of 100 or more
    // still cuts at 99.
    size_t cut = m < 100 ? (size_t)m : SUMFIX_MAX_NAME;
    // Laid out on a copy of the field, so the skipped bytes stay as they were.
    size_t first = offset + 2;
    // Bytes the layout skips, such as padding and the tail after the closing 0, keep their old
    // values.
    std::vector<unsigned char> field(image->text.begin() + first,
                                     image->text.begin() + first + length);
    size_t at = 0;
    if (!silent)
        printf("Adding dependencies: ");
    for (int i = 0; i < n; i++) {
        std::string name = entries[i].name.substr(0, cut);
        std::copy(name.begin(), name.end(), field.begin() + at);
        at += name.size();
        field[at++] = 0;
        // The padding matches image_dependencies' reading, since at counts from the field's first
        // byte there too.
        if (at % 2 != 0)
            at++;
        target_write_u32(&field[at], entries[i].checksum);
        at += 4;
        if (!silent)
            printf("%s%s %x", i ? ", " : "", name.c_str(), (unsigned)entries[i].checksum);
    }
    if (!silent)
        printf("\n");
    // The closing 0 reads back as an empty name, which ends image_dependencies' list.
    field[at++] = 0;
    std::copy(field.begin(), field.end(), image->text.begin() + first);
    if (verbose)
        printf("Filled %d of %d bytes in dependency structure\n", (int)at, (int)length);
    return 0;
}
