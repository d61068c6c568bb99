/*
 * Reads S-record text one record at a time from a char_stream into Binrec blocks, and creates and
 * joins those blocks. read_s19_record skips blanks, checks the leading "S" and the type character,
 * and hands data and end records to read_record. read_record consumes count, address, data and
 * checksum through read_byte, which turns each hexadecimal pair into a byte and, when a digit is
 * missing, writes the reason into the caller's string. The running sum of the bytes is checked
 * against the checksum, characters left on the line are reported and dropped, and the line end is
 * consumed. Each Binrec owns malloc'd data and is released with Binrec_free.
 */
#include "srecord.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charstream.h"
#include "radix.h"
#include "xmem.h"

Binrec *Binrec_new(uint32_t address, int32_t length)
{
    if (length < 0)
        return nullptr;
    Binrec *record = static_cast<Binrec *>(malloc(sizeof(Binrec)));
    if (record == nullptr)
        return nullptr;
    // Even a zero-length block gets one byte, so a null data pointer always means memory ran out.
    record->data = static_cast<unsigned char *>(malloc(length > 0 ? (size_t)length : 1));
    if (record->data == nullptr) {
        free(record);
        return nullptr;
    }
    record->address = address;
    record->length = length;
    return record;
}

void Binrec_free(Binrec *record)
{
    if (record == nullptr)
        return;
    free(record->data);
    free(record);
}

int Binrec_contiguous(const Binrec *a, const Binrec *b)
{
    // The end address wraps in 32 bits: a block at 0xFFFFFFF0 of length 16 is contiguous with one
    // at 0. An empty a is contiguous with anything.
    return a->length == 0 || a->address + (uint32_t)a->length == b->address;
}

Binrec *Binrec_concat(const Binrec *a, const Binrec *b)
{
    if (!Binrec_contiguous(a, b))
        fatal_internal_error("Non-contiguous binrecs in concat");
    // The lengths are summed in 64 bits, so two lengths near INT32_MAX are caught instead of
    // wrapping.
    int64_t total = (int64_t)a->length + b->length;
    if (total > INT32_MAX)
        fatal_internal_error("Binrecs too long to concat");
    // An empty a's address means nothing, so the joined block starts at b's address.
    Binrec *joined = Binrec_new(a->length > 0 ? a->address : b->address, (int32_t)total);
    if (joined == nullptr)
        fatal_internal_error("Out of memory joining binrecs");
    memcpy(joined->data, a->data, a->length);
    memcpy(joined->data + a->length, b->data, b->length);
    return joined;
}

static bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool is_line_end(int c)
{
    // A negative value from stream_getc, which read_s19_record takes as the end of input, also
    // ends a line. A record cut off at the end of the file is therefore reported as short.
    return c == '\n' || c == '\r' || c < 0;
}

// A character where a digit is due, as it can be shown: itself when printable,
// else an escape.
static std::string shown_char(int c)
{
    if (c >= 0x20 && c < 0x7F)
        return std::string(1, (char)c);
    if (c == '\t')
        return "\\t";
    char text[8];
    // The value is masked to one byte so the escape is always two digits and fits the buffer.
    snprintf(text, sizeof text, "\\x%02X", (unsigned)c & 0xFF);
    return text;
}

// One byte as two hexadecimal digits, or -1 when a digit is missing: why says
// what stands in its place. count: the record's, once read (else -1).
static int read_byte(char_stream *stream, int count, std::string *why)
{
    int value = 0;
    for (int i = 0; i < 2; i++) {
        int c = stream_getc(stream);
        int digit = hex_digit(c);
        if (digit < 0) {
            if (!is_line_end(c))
                *why = "has an illegal hex digit >" + shown_char(c) + "<";
            else if (count < 0)
                *why = "ends before its count";
            else
                *why = "is shorter than its count of " + std::to_string(count) + " bytes";
            return -1;
        }
        // The pair "3A" gives 3, then 3 << 4 | 10 = 58.
        value = value << 4 | digit;
    }
    return value;
}

// A "\n" or "\r" (or the end) after a line is consumed; anything else is put back,
// so "\r\n" and "\n\r" count as one line end.
static void end_line(char_stream *stream)
{
    int c = stream_getc(stream);
    if (!is_line_end(c))
        stream_ungetc(stream, c);
}

static void skip_rest_of_record(char_stream *stream)
{
    int c;
    while (!is_line_end(c = stream_getc(stream)))
        if (!is_blank(c))
            fputs("Extra bytes at end of .s19 record, ignoring.\n", stderr);
}

// A record's checksum: the ones' complement of the low byte of the sum of its
// bytes before it.
static int checksum_of(unsigned sum)
{
    return (int)(~sum & 0xFF);
}

// The bytes of a record of the type (1 to 3, 7 to 9) from its count on, or null
// for a damaged one, with why.
static Binrec *read_record(char_stream *stream, int type, std::string *why)
{
    // Address bytes: S1, S2 and S3 have 2, 3 and 4; S7, S8 and S9 have 4, 3 and 2 (11 - type).
    int address_bytes = type <= 3 ? type + 1 : 11 - type;
    unsigned sum = 0;
    int count = read_byte(stream, -1, why);
    if (count < 0)
        return nullptr;
    sum += (unsigned)count;
    // The count covers address, data and checksum, so it must leave room for the address and one
    // checksum byte. An S1 count of 2 is refused; a count of 3 gives an empty data block.
    if (count < address_bytes + 1) {
        *why = "has the count " + std::to_string(count) + ", too small for an S" +
               std::to_string(type) + " record";
        return nullptr;
    }
    uint32_t address = 0;
    for (int i = 0; i < address_bytes; i++) {
        int byte = read_byte(stream, count, why);
        if (byte < 0)
            return nullptr;
        sum += (unsigned)byte;
        address = address << 8 | (uint32_t)byte;
    }
    // For an S1 record with count 0x13 (19), the block holds 19 - 2 - 1 = 16 data bytes.
    Binrec *record = Binrec_new(address, count - address_bytes - 1);
    if (record == nullptr)
        fatal_internal_error("Out of memory reading an .s19 record");
    for (int i = 0; i < record->length; i++) {
        int byte = read_byte(stream, count, why);
        if (byte < 0) {
            Binrec_free(record);
            return nullptr;
        }
        sum += (unsigned)byte;
        record->data[i] = (unsigned char)byte;
    }
    int checksum = read_byte(stream, count, why);
    if (checksum < 0) {
        Binrec_free(record);
        return nullptr;
    }
    // One character is peeked. A further hexadecimal digit means the record is longer than its
    // count; anything else is put back for skip_rest_of_record.
    int after = stream_getc(stream);
    if (hex_digit(after) >= 0) {
        *why = "holds more bytes than its count of " + std::to_string(count);
        Binrec_free(record);
        return nullptr;
    }
    stream_ungetc(stream, after);
    // Count 03 with address 00 00 sums to 3, giving checksum FC.
    if (checksum != checksum_of(sum)) {
        char text[64];
        snprintf(text, sizeof text, "has the checksum %02X, but its bytes give %02X", checksum,
                 checksum_of(sum));
        *why = text;
        Binrec_free(record);
        return nullptr;
    }
    // Extra characters are reported one by one up to the first line end. end_line then takes the
    // second character of a "\r\n" pair.
    skip_rest_of_record(stream);
    end_line(stream);
    return record;
}

Binrec *read_s19_record(char_stream *stream, s19_status *status)
{
    s19_status ignored;
    // Without a caller's status, results go to a local one, so the code below needs no null
    // checks. The reset means a returned record leaves S19_END and empty damage.
    s19_status *why = status ? status : &ignored;
    *why = s19_status{};
    int c;
    while (is_blank(c = stream_getc(stream)))
        ;
    if (c < 0)
        return nullptr;
    // This is the line of the record's first character, taken after any blanks and blank lines
    // have been skipped.
    why->line = stream->line;
    if (c != 'S') {
        // c is non-negative here, so the cast shows the character's code.
        fprintf(stderr, "Illegal line in .s19 file; starts with 0x%02lx\n", (unsigned long)c);
        why->end = S19_STOPPED;
        return nullptr;
    }
    int type = stream_getc(stream);
    switch (type) {
    case '1':
    case '2':
    case '3':
    case '7':
    case '8':
    case '9': {
        Binrec *record = read_record(stream, type - '0', &why->damage);
        if (record == nullptr) {
            why->end = S19_DAMAGED;
            // Damage is printed here only when there is no status; with a status, the caller gives
            // the one message.
            if (status == nullptr)
                fprintf(stderr, "The .s19 record at line %d %s\n", why->line,
                        why->damage.c_str());
        } else if (type >= '7') { // an end record, checked as the data before it
            // End records are checked as fully as data records, then discarded. Null with S19_END
            // tells the caller the data is over.
            Binrec_free(record);
            record = nullptr;
        }
        return record;
    }
    default:
        // End of input in place of the type is shown as a blank.
        fprintf(stderr, "Unrecognized .s19 record: S%c\n", type < 0 ? ' ' : type);
        why->end = S19_STOPPED;
        return nullptr;
    }
}
