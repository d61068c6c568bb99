/*
 * Feeds S-record text through a char_stream into read_s19_record, and checks the Binrec blocks it
 * returns, the messages it writes on standard error, and the s19_status it fills in when it
 * returns null. The status records why reading ended, the line where it ended, and an account of
 * any damage. read_all is the shared driver: it captures stderr around the read loop, and it
 * copies each record's address and bytes into a Block before freeing it, so the comparisons hold
 * no live records. The remaining tests cover Binrec_contiguous and Binrec_concat, and the
 * char_stream itself: its buffered file reading, one-character pushback, line count and end of
 * input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "charstream.h"
#include "srecord.h"

namespace {

// Fatal internal errors are written on standard output; death tests match the
// child's standard error.
void stdout_to_stderr()
{
    // The flush makes text still buffered for the old stdout reach it before descriptor 1 is
    // replaced.
    fflush(stdout);
    dup2(2, 1);
}

// Holds a value copy of a record. bytes is a std::string so that zero bytes inside the data
// survive and compare.
struct Block {
    uint32_t address;
    std::string bytes;
    bool operator==(const Block &other) const
    {
        return address == other.address && bytes == other.bytes;
    }
};

// Prints the address in hex and each byte as a number, so gtest failure messages show raw bytes
// legibly.
std::ostream &operator<<(std::ostream &out, const Block &b)
{
    out << std::hex << b.address << ":";
    for (unsigned char c : b.bytes)
        out << " " << (int)c;
    return out;
}

// One reading of a text: every record given before the first null, the stderr text captured during
// the reading, and the status that null left.
struct Reading {
    std::vector<Block> records;
    std::string errors;
    s19_status status; // of the null that ended it
};

// Every record read_s19_record gives for text, up to its first null.
Reading read_all(const std::string &text)
{
    char_stream stream;
    EXPECT_EQ(stream_init_string(&stream, text.c_str()), 0);
    Reading result;
    testing::internal::CaptureStderr();
    // The loop ends at the first null, which is when read_s19_record has set result.status.
    while (Binrec *record = read_s19_record(&stream, &result.status)) {
        result.records.push_back(
            {record->address, std::string((const char *)record->data, record->length)});
        // Each record is freed as soon as it is copied, and only the Block copy outlives it.
        Binrec_free(record);
    }
    result.errors = testing::internal::GetCapturedStderr();
    stream_close(&stream);
    return result;
}

} // namespace

// The checksum is the ones' complement of the low byte of the sum of the count, address and data
// bytes. For S1041000AA41, 04 + 10 + 00 + AA = BE and its complement is 41. For S9030000FC, 03 +
// 00 + 00 = 03 gives FC. S1031234B6 carries no data and yields an empty block at 0x1234. A
// lower-case s or an S0 or S5 record stops the reading with a message, while damaged records stop
// it with status damage text instead.
TEST(SRecord, RecordsToBlocksOrMessages)
{
    struct Case {
        const char *text;
        std::vector<Block> records;
        std::string errors;
        s19_end end;        // why the reading ended
        int line;           // of the line that ended it early
        std::string damage; // what is wrong with a damaged record
    } cases[] = {
        {"S1061000AABBCCB8\nS1051003DDEE1C\nS9030000FC\n",
         {{0x1000, "\xAA\xBB\xCC"}, {0x1003, "\xDD\xEE"}}, "", S19_END, 0},
        {"S20601234501028D\r\nS30700ABCDEF11225E\r\nS70500000000FA\r\n",
         {{0x012345, "\x01\x02"}, {0xABCDEF, "\x11\x22"}}, "", S19_END, 0},
        {"S0030000FC\nS1041000AA41\n", {}, "Unrecognized .s19 record: S0\n", S19_STOPPED, 1},
        {"S5030000FC\n", {}, "Unrecognized .s19 record: S5\n", S19_STOPPED, 1},
        {"s1041000AA41\n", {}, "Illegal line in .s19 file; starts with 0x73\n", S19_STOPPED, 1},
        {"\n\n  S1031234B6\n\n\nS1041000aa41", {{0x1234, ""}, {0x1000, "\xAA"}}, "", S19_END, 0},
        {"S1041000AA41 ; x\nS1041001BB2F\n",
         {{0x1000, "\xAA"}, {0x1001, "\xBB"}},
         "Extra bytes at end of .s19 record, ignoring.\n"
         "Extra bytes at end of .s19 record, ignoring.\n",
         S19_END, 0},
        {"S1041000AA41\n\rS1041001BB2F\r\n\r\nS9030000FC\n", {{0x1000, "\xAA"}, {0x1001, "\xBB"}},
         "", S19_END, 0},
        // Damaged records: one account of each, naming the record's own line.
        {"S1041000AA41\nS1041001BG00\nS1041002CC1D\n", {{0x1000, "\xAA"}}, "", S19_DAMAGED, 2,
         "has an illegal hex digit >G<"},
        {"S1041000AA41\nS10410\x01" "000\n", {{0x1000, "\xAA"}}, "", S19_DAMAGED, 2,
         "has an illegal hex digit >\\x01<"},
        {"S1041000\tAA41\n", {}, "", S19_DAMAGED, 1, "has an illegal hex digit >\\t<"},
        {"S1041000AA41\nS10410", {{0x1000, "\xAA"}}, "", S19_DAMAGED, 2,
         "is shorter than its count of 4 bytes"},
        {"S1\nS1041000AA41\n", {}, "", S19_DAMAGED, 1, "ends before its count"},
        {"S1021000\n", {}, "", S19_DAMAGED, 1, "has the count 2, too small for an S1 record"},
        {"S3041000AA00\n", {}, "", S19_DAMAGED, 1, "has the count 4, too small for an S3 record"},
        // A wrong checksum byte, and one data digit changed under the old checksum.
        {"S1041000AA41\nS2081500001122334400\nS1041002CC1D\n", {{0x1000, "\xAA"}}, "",
         S19_DAMAGED, 2, "has the checksum 00, but its bytes give 38"},
        {"S2081500001192334438\n", {}, "", S19_DAMAGED, 1,
         "has the checksum 38, but its bytes give C8"},
        // A count smaller than the record: its digits run on after the checksum.
        {"S1031000AA41\n", {}, "", S19_DAMAGED, 1, "holds more bytes than its count of 3"},
        // A count larger than the record reaches the line end where a digit is due.
        {"S1051000AA41\nS9030000FC\n", {}, "", S19_DAMAGED, 1,
         "is shorter than its count of 5 bytes"},
        {"S1041000AA41\nS1141001BB2F\nS9030000FC\n", {{0x1000, "\xAA"}}, "", S19_DAMAGED, 2,
         "is shorter than its count of 20 bytes"},
        // End records are checked as data records are: a file damaged at its end is
        // damaged too.
        {"S1041000AA41\nS9030000FD\n", {{0x1000, "\xAA"}}, "", S19_DAMAGED, 2,
         "has the checksum FD, but its bytes give FC"},
        {"S1041000AA41\nS9\n", {{0x1000, "\xAA"}}, "", S19_DAMAGED, 2, "ends before its count"},
        {"S803000000FC\n", {}, "", S19_DAMAGED, 1, "has the count 3, too small for an S8 record"},
        {"S70500000000FA00\n", {}, "", S19_DAMAGED, 1, "holds more bytes than its count of 5"},
    };
    // Each row is checked on four counts: the blocks read, the captured messages, the reason
    // reading ended and the damage account.
    for (const Case &c : cases) {
        Reading got = read_all(c.text);
        EXPECT_EQ(got.records, c.records) << c.text;
        EXPECT_EQ(got.errors, c.errors) << c.text;
        EXPECT_EQ(got.status.end, c.end) << c.text;
        EXPECT_EQ(got.status.damage, c.damage) << c.text;
        // The line is compared only when reading ended early, because rows that reach S19_END give
        // no line.
        if (c.end != S19_END)
            EXPECT_EQ(got.status.line, c.line) << c.text;
    }
}

// With no status to take it, a damaged record is said on standard error.
TEST(SRecord, ADamagedRecordWithNoStatusIsSaid)
{
    char_stream stream;
    stream_init_string(&stream, "S1041000AA41\nS1051001BB2F\n");
    testing::internal::CaptureStderr();
    // This call passes no status, so damage is reported on stderr with its line number rather than
    // returned.
    Binrec *record = read_s19_record(&stream);
    EXPECT_NE(record, nullptr);
    Binrec_free(record);
    // The second record claims 5 bytes but holds fewer, so reading ends there with null.
    EXPECT_EQ(read_s19_record(&stream), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The .s19 record at line 2 is shorter than its count of 5 bytes\n");
    stream_close(&stream);
}

// Without a final newline the record must still be given once, and every later call must keep
// returning null rather than repeating it.
TEST(SRecord, LastRecordWithoutLineEndIsReadOnce)
{
    char_stream stream;
    stream_init_string(&stream, "S1041000AA41");
    Binrec *record = read_s19_record(&stream);
    ASSERT_NE(record, nullptr);
    // A length of 1 is the single data byte AA of the record.
    EXPECT_EQ(record->length, 1);
    Binrec_free(record);
    EXPECT_EQ(read_s19_record(&stream), nullptr);
    EXPECT_EQ(read_s19_record(&stream), nullptr);
}

// a covers 0x1000 to 0x100F, so a record at 0x1010 follows it and one at 0x1011 leaves a gap. An
// empty record is contiguous with gap although its address is 0. 0xFFFFFFFE plus 2 wraps to 0 in
// 32 bits, so wrap is followed by low.
TEST(SRecord, ContiguityAndJoining)
{
    Binrec *a = Binrec_new(0x1000, 16), *next = Binrec_new(0x1010, 2),
           *gap = Binrec_new(0x1011, 2), *empty = Binrec_new(0, 0),
           *wrap = Binrec_new(0xFFFFFFFE, 2), *low = Binrec_new(0, 1);
    EXPECT_EQ(Binrec_contiguous(a, next), 1);
    EXPECT_EQ(Binrec_contiguous(a, gap), 0);
    EXPECT_EQ(Binrec_contiguous(empty, gap), 1);
    EXPECT_EQ(Binrec_contiguous(wrap, low), 1); // 32-bit arithmetic

    for (int i = 0; i < 16; i++)
        a->data[i] = (unsigned char)i;
    next->data[0] = 0xA0;
    next->data[1] = 0xA1;
    // The joined record keeps the first record's address and holds all 18 bytes in order. Index 15
    // is the last byte of a and index 17 is the second byte of next.
    Binrec *joined = Binrec_concat(a, next);
    EXPECT_EQ(joined->address, 0x1000u);
    ASSERT_EQ(joined->length, 18);
    EXPECT_EQ(joined->data[15], 15);
    EXPECT_EQ(joined->data[17], 0xA1);

    // Joining onto an empty record takes the address of the second record, 0x1010, not the empty
    // record's 0.
    Binrec *from_empty = Binrec_concat(empty, next);
    EXPECT_EQ(from_empty->address, 0x1010u);
    EXPECT_EQ(from_empty->length, 2);
    // The joined results are freed separately from their inputs, all eight one by one.
    for (Binrec *r : {a, next, gap, empty, wrap, low, joined, from_empty})
        Binrec_free(r);
}

TEST(SRecordDeathTest, JoiningAGapIsAnInternalError)
{
    Binrec *a = Binrec_new(0x1000, 16), *gap = Binrec_new(0x1011, 2);
    // The comma expression runs the stdout redirection and the join together inside the death
    // child.
    EXPECT_EXIT((stdout_to_stderr(), Binrec_concat(a, gap)), testing::ExitedWithCode(255),
                "Non-contiguous binrecs in concat");
    Binrec_free(a);
    Binrec_free(gap);
}

TEST(CharStream, FileStreamRefillsAndGivesBackWhatItReadAhead)
{
    FILE *file = tmpfile();
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += (char)(i % 251 == 0 ? 0xFF : 'a' + i % 26);
    // A NUL is placed at index 10, so a file stream has to pass zero bytes through as data.
    text[10] = '\0';
    fwrite(text.data(), 1, text.size(), file);
    rewind(file);

    char_stream stream;
    ASSERT_EQ(stream_init_file(&stream, file), 0);
    std::string got;
    for (int i = 0; i < 2000; i++)
        got += (char)stream_getc(&stream);
    EXPECT_EQ(got, text.substr(0, 2000)); // the NUL and the 0xFF bytes are data
    int c = stream_getc(&stream);
    stream_ungetc(&stream, c);
    EXPECT_EQ(stream_getc(&stream), c);
    stream_close(&stream);
    // The count is 2000 characters, plus one read, pushed back and read again. Closing the stream
    // therefore leaves the file just past character 2001, with nothing beyond it counted as read.
    EXPECT_EQ(ftell(file), 2001); // right after the last character handed out
    fclose(file);
}

// The line count starts at 1, rises when '\n' is read and falls when it is pushed back. At the end
// of input stream_getc keeps giving -1, and an empty file gives -1 at once.
TEST(CharStream, EndAndLineCount)
{
    char_stream stream;
    stream_init_string(&stream, "a\nb");
    EXPECT_EQ(stream_getc(&stream), 'a');
    EXPECT_EQ(stream_getc(&stream), '\n');
    EXPECT_EQ(stream.line, 2);
    stream_ungetc(&stream, '\n');
    EXPECT_EQ(stream.line, 1);
    EXPECT_EQ(stream_getc(&stream), '\n');
    EXPECT_EQ(stream_getc(&stream), 'b');
    EXPECT_EQ(stream_getc(&stream), -1);
    EXPECT_EQ(stream_getc(&stream), -1);
    stream_close(&stream);

    FILE *empty = tmpfile();
    stream_init_file(&stream, empty);
    EXPECT_EQ(stream_getc(&stream), -1);
    stream_close(&stream);
    fclose(empty);
}

TEST(CharStreamDeathTest, ExactlyOneSourceMustBeGiven)
{
    char_stream stream;
    // Passing no source at all is fatal, as the "one and only one" message requires.
    EXPECT_EXIT((stdout_to_stderr(), stream__init(&stream, nullptr, nullptr, nullptr, nullptr)),
                testing::ExitedWithCode(255), "one and only one");
}
