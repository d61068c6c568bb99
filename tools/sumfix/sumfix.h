// The stamper's view of a board executable: its text and data in memory, the
// crt0 struct at the start of the text (after header_size extra bytes), the
// dependency field it points to, and the program checksum.
//
// crt0 words used (aout_format.h): the checksum, the board address of the
// dependency field, the time stamp. The field: a 16-bit length L of the bytes
// after it, then entries {base name, 0, a pad byte when the offset from the
// first entry is odd, the 32-bit checksum of that file's crt0 struct}, then an
// empty name. The checksum makes the 32-bit word sum of text and data (whole
// words from offset 0, a last partial word left out, board byte order)
// SUMFIX_TARGET.
//
// Every word is in the target byte order (byteorder.h). Nothing here reads or
// writes outside the image: a crt0 struct or field that does not lie inside the
// text is reported by the functions that need it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct exec_image {
    std::string path;
    int header_size = 0;
    uint32_t text_base = 0;
    int32_t text_length = 0, data_length = 0, bss_length = 0;
    std::vector<unsigned char> text, data;
};

struct dependency {
    std::string name;
    uint32_t checksum;
};

// Reads the header, text and data (text_limit, data_limit: -1 for all). Null
// after "couldn't open %s for input, aborted\n" when the file cannot be read;
// *bad_layout is set (and a message printed) when its lengths do not fit it or
// the crt0 struct does not fit the text.
bool image_load(const std::string &path, int header_size, int32_t text_limit, int32_t data_limit,
                exec_image *image, bool *bad_layout);
// Writes text and data back in place; 0, or -1 after its message.
int image_store(const exec_image &image, bool verbose);

// Stores the crt0 struct's word at offset.
void image_put_crt0_word(exec_image *image, int offset, uint32_t value);
uint32_t image_get_checksum(const exec_image &image);
void image_put_checksum(exec_image *image, uint32_t value);
uint32_t image_compute_checksum(const exec_image &image);
// The summary; with verbose also the look-up of the dependency field.
void image_print(const exec_image &image, bool verbose);

// The part after the last "/", "\", ":", ";" or ">".
std::string sumfix_base_name(const std::string &path);
// Rewrites the field with the entries, names cut as the length allows: 0, or -1
// after its message (too many entries, a length field that cannot hold them).
int image_write_dependencies(exec_image *image, const std::vector<dependency> &entries,
                             bool silent, bool verbose);
