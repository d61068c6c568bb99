// Blocks of target memory image (Binrec) and the reader of S-record files, which
// turns each data record of a file into one Binrec.
//
// Records read: S1, S2 and S3 data records with 16-, 24- and 32-bit addresses
// (count, address, data, checksum, every byte two hexadecimal digits); S7, S8 and
// S9 end records with 32-, 24- and 16-bit addresses. Every record must be whole:
// its count bytes, each two hexadecimal digits, and no further digit right after
// them; and its checksum must be the ones' complement of the low byte of the sum
// of its count, address and data bytes. read_s19_record gives null for the end of
// the input and for a sound end record silently, and with a message on standard
// error, naming the line,
// for a line that does not begin with "S" and a record type it does not read (S0
// included): what came before such a line may be kept. A damaged record (a
// character where a hexadecimal digit is due, a count too small for its address
// and checksum or other than the record's length, a wrong checksum) gives null
// with its line and what is wrong in the status, for the caller's one message (a
// file with a damaged record is to be refused whole); without a status it is
// said on standard error. Characters after a record's checksum and a blank are
// reported one by one and dropped; the record is kept.
#pragma once

#include <cstdint>
#include <string>

struct char_stream;

struct Binrec {
    uint32_t address;
    int32_t length;
    unsigned char *data; // owned; at least 1 byte even for length 0
};

// An uninitialised block of length bytes; null when memory runs out.
Binrec *Binrec_new(uint32_t address, int32_t length);
void Binrec_free(Binrec *record);
// 1 when a is empty or b starts where a ends (32-bit arithmetic), else 0.
int Binrec_contiguous(const Binrec *a, const Binrec *b);
// A new record of a's bytes then b's; neither is freed. Non-contiguous records
// are a fatal internal error: test Binrec_contiguous first.
Binrec *Binrec_concat(const Binrec *a, const Binrec *b);

// Why read_s19_record gave null: the end of the input or an end record, a line
// that holds no record it reads, or a damaged record at line, and what is wrong
// with it (for "its record at line N ...": "is shorter than its count of 20
// bytes", "has an illegal hex digit >\x01<", a character not printable shown
// escaped).
enum s19_end { S19_END, S19_STOPPED, S19_DAMAGED };
struct s19_status {
    s19_end end = S19_END;
    int line = 0;
    std::string damage;
};

// The next data record as a new Binrec, or null (above); status, when given,
// says why on a null.
Binrec *read_s19_record(char_stream *stream, s19_status *status = nullptr);
