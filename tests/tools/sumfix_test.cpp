/*
 * Builds small a.out executables in memory, writes them into a temporary tree and runs the
 * installed sumfix on them, then checks the bytes it leaves behind. The field_entries and word_sum
 * helpers read the dependency field and the word sum straight from the file bytes. The tests check
 * the entries sumfix writes, the fixed word sum, the time stamp, and that a refused run leaves the
 * file as it was. They also check the exit statuses (0, 1 or 255) and the exact messages sumfix
 * prints.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "aout_format.h"
#include "byteorder.h"
#include "program_run.h"

namespace {

// One case's layout. header_size is how far into the text the crt0 struct starts. field_offset is
// where, in the text, the dependency field's 2-byte length word sits. checksum is the value first
// stored in the crt0 checksum word.
struct spec {
    int32_t text_length = 0x80, data_length = 8;
    int header_size = 0;
    uint32_t field_offset = 0x40; // in the text
    uint32_t field_length = 40;
    uint32_t checksum = 0;
    bool lsb = false;
};

// The text's load address: the header carries it, and the crt0 dependency word holds BASE plus the
// field offset. So the progress report shows text at 0x20000 to 0x20080 for 0x80 bytes.
constexpr uint32_t BASE = 0x20000;

// Writes into the string in place; replacing 4 bytes with 4 keeps its length, so offsets of later
// parts stay valid.
void put32(std::string &bytes, size_t at, uint32_t value, bool lsb)
{
    unsigned char word[4];
    (lsb ? put_u32_le : put_u32_be)(word, value);
    bytes.replace(at, 4, (const char *)word, 4);
}

uint32_t get32(const std::string &bytes, size_t at, bool lsb = false)
{
    const unsigned char *p = (const unsigned char *)bytes.data() + at;
    return lsb ? get_u32_le(p) : get_u32_be(p);
}

// The header at the start of bytes, in the case's byte order.
void put_header(std::string &bytes, const aout_header &header, bool lsb)
{
    // The encoder reads the global target_lsb. It is set to 0 again after the call so that every
    // other call still sees big-endian.
    target_lsb = lsb;
    aout_encode_header(header, (unsigned char *)bytes.data());
    target_lsb = 0;
}

aout_header get_header(const std::string &bytes, bool lsb)
{
    aout_header header;
    target_lsb = lsb;
    aout_decode_header((const unsigned char *)bytes.data(), &header);
    target_lsb = 0;
    return header;
}

// An executable: header, text of filler bytes with the crt0 struct and the
// field's length word, data, and a tail standing for the symbol table.
std::string executable(const spec &s)
{
    // The filler bytes run '0' to '6' and are never NUL, so the text and data are never all zero.
    std::string bytes(AOUT_HEADER_SIZE + s.text_length + s.data_length, '\0');
    for (int i = 0; i < s.text_length + s.data_length; i++)
        bytes[AOUT_HEADER_SIZE + i] = (char)(0x30 + i % 7);
    // A bss length of 0x20 gives the "length 32" line in the progress report.
    put_header(bytes, {AOUT_MAGIC, s.text_length, s.data_length, 0x20, 0, BASE, 0, 0}, s.lsb);
    size_t crt0 = AOUT_HEADER_SIZE + s.header_size;
    put32(bytes, crt0 + CRT0_CHECKSUM_WORD, s.checksum, s.lsb);
    put32(bytes, crt0 + CRT0_DEPENDENCY_WORD, BASE + s.field_offset, s.lsb);
    // The length word is written only if both of its bytes fit in the text. With offset 0x7F in a
    // 0x80-byte text, 0x81 > 0x80, so none is written.
    if (s.field_offset + 2 <= (uint32_t)s.text_length) {
        unsigned char word[2];
        (s.lsb ? put_u16_le : put_u16_be)(word, s.field_length);
        bytes.replace(AOUT_HEADER_SIZE + s.field_offset, 2, (const char *)word, 2);
    }
    // The tail after the data stands for the symbol table; sumfix must keep it unchanged.
    return bytes + "SYMBOLS";
}

struct entry {
    std::string name;
    uint32_t checksum;
    // Measured from the byte after the length word, as in the cases' expected lists.
    size_t at; // offset of the checksum from the first entry
    bool operator==(const entry &o) const
    {
        return name == o.name && checksum == o.checksum && at == o.at;
    }
};

std::ostream &operator<<(std::ostream &out, const entry &e)
{
    return out << e.name << "/" << std::hex << e.checksum << "@" << std::dec << e.at;
}

// The field as the file holds it, read without sumfix's own code.
std::vector<entry> field_entries(const std::string &bytes, const spec &s)
{
    std::vector<entry> entries;
    // Reading starts after the 2-byte length word. The bound at + 4 < size keeps the get32 below
    // inside the string.
    size_t first = AOUT_HEADER_SIZE + s.field_offset + 2, at = first;
    while (at + 4 < bytes.size() && bytes[at] != '\0') {
        std::string name = bytes.c_str() + at;
        at += name.size() + 1;
        // After a name and its NUL, the offset is padded to even. For "prog" that is 5 to 6, with
        // the checksum at 6 to 10. "lib.a" then ends at 16 (even), and "kern" ends at 25, padded
        // to 26. A two-letter name gives 3, padded to 4, and a three-letter name gives 4 unpadded.
        if ((at - first) % 2)
            at++;
        entries.push_back({name, get32(bytes, at, s.lsb), at - first});
        at += 4;
    }
    return entries;
}

// Only whole 4-byte words of text and of data are summed, each part on its own, and the sum wraps.
// With text 0x83 and data 7, the last 3 bytes of each are left out.
uint32_t word_sum(const std::string &bytes, bool lsb)
{
    aout_header header = get_header(bytes, lsb);
    uint32_t text = header.a_text, data = header.a_data, sum = 0;
    for (uint32_t i = 0; i + 4 <= text; i += 4)
        sum += get32(bytes, AOUT_HEADER_SIZE + i, lsb);
    for (uint32_t i = 0; i + 4 <= data; i += 4)
        sum += get32(bytes, AOUT_HEADER_SIZE + text + i, lsb);
    return sum;
}

// Each test gets a fresh TempTree. run puts the installed sumfix path before the arguments and
// runs it in the tree's root.
struct Sumfix : testing::Test {
    TempTree tree;
    program_result run(const std::vector<std::string> &args, bool merged = false)
    {
        std::vector<std::string> words{installed("sumfix")};
        words.insert(words.end(), args.begin(), args.end());
        return run_program(words, tree.root, merged);
    }
};

} // namespace

TEST_F(Sumfix, DependencyFieldLayoutsAndRefusals)
{
    const std::string refused = "Either too many dependencies, or illegal dependency length field\n";
    struct Case {
        const char *label;
        std::string program;
        uint32_t field_length;
        std::vector<std::pair<std::string, uint32_t>> dependencies; // files and their checksums
        // An empty expected list marks a case that must be refused with a message containing
        // error.
        std::vector<entry> expected; // empty: refused
        std::string error;
        uint32_t field_offset = 0x40;
        // 0 lets the loop size the text as max(0x80, offset + 2 + L + 2). For L 400 at 0x40 that
        // is 64 + 2 + 400 + 2 = 468 bytes.
        int32_t text_length = 0; // 0: room for the field
    } cases[] = {
        {"program, library and kernel",
         "prog", 400, {{"lib/lib.a", 0x11111111}, {"k/kern", 0x22222222}},
         {{"prog", 0, 6}, {"lib.a", 0x11111111, 16}, {"kern", 0x22222222, 26}}, ""},
        {"a two-letter name skips a byte", "ab", 40, {}, {{"ab", 0, 4}}, ""},
        {"a three-letter name does not", "abc", 40, {}, {{"abc", 0, 4}}, ""},
        {"L 40 with three entries cuts names to 7",
         "longprogram", 40, {{"library_name", 1}, {"kernelname", 2}},
         {{"longpro", 0, 8}, {"library", 1, 20}, {"kerneln", 2, 32}}, ""},
        {"exactly filled", "abcdefg", 13, {}, {{"abcdef", 0, 8}}, ""},
        {"L 20 with three entries is refused", "prog", 20, {{"d1", 1}, {"d2", 2}}, {}, refused},
        {"L above 1000 is refused", "prog", 1001, {}, {}, refused},
        {"a field outside the text is refused", "prog", 40, {}, {}, "does not lie in the text",
         0x7F, 0x80},
        {"a missing dependency is refused", "prog", 40, {{"missing", 0}}, {},
         "couldn't open missing for input, aborted\n"},
    };
    for (const Case &c : cases) {
        spec s;
        s.field_length = c.field_length;
        s.field_offset = c.field_offset;
        // The "outside the text" case sets the text length itself, 0x80, so the field at 0x7F does
        // not fit.
        s.text_length = c.text_length ? c.text_length
                                      : std::max<int32_t>(0x80, c.field_offset + 2 + c.field_length + 2);
        std::string original = executable(s);
        std::string path = tree.file(c.program, original);
        std::vector<std::string> args{"-s", c.program};
        for (const auto &d : c.dependencies) {
            spec dependency;
            dependency.checksum = d.second;
            // "missing" is never created, so sumfix cannot open it.
            if (d.first != "missing")
                tree.file(d.first, executable(dependency));
            args.push_back(d.first);
        }
        program_result r = run(args);
        std::string after = file_text(path);
        if (c.expected.empty()) {
            // A refusal ends with status 255, and the file must be byte for byte as it was
            // written.
            EXPECT_EQ(r.status, 255) << c.label;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.label << ": " << r.err;
            EXPECT_EQ(after, original) << c.label << ": the file must stay as it was";
        } else {
            EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
            EXPECT_EQ(field_entries(after, s), c.expected) << c.label;
            // These cases use big-endian files, so the sum is read that way. sumfix must bring
            // every accepted file to the same total.
            EXPECT_EQ(word_sum(after, false), 0x12488421u) << c.label;
            EXPECT_EQ(after.substr(AOUT_HEADER_SIZE + s.text_length + s.data_length), "SYMBOLS")
                << c.label;
        }
    }
}

TEST_F(Sumfix, ProgressLinesAndTheSummary)
{
    spec s;
    tree.file("prog", executable(s));
    spec dependency;
    dependency.checksum = 0xABC;
    tree.file("kern", executable(dependency));
    program_result r = run({"prog", "kern"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header size is 0 here, so the checksum word lies at the start of the text plus
    // CRT0_CHECKSUM_WORD.
    uint32_t stamped = get32(file_text(tree.path("prog")), AOUT_HEADER_SIZE + CRT0_CHECKSUM_WORD);
    // Checksums print as lowercase hex without a prefix: 0xABC shows as "abc", and the program's
    // own starts at 0.
    EXPECT_EQ(r.out, "sumfix version 1.5b5\n"
                     "Adding dependencies: prog 0, kern abc\n"
                     "prog checksum changed from 0 to " +
                         [&] {
                             char hex[16];
                             snprintf(hex, sizeof hex, "%x", stamped);
                             return std::string(hex);
                         }() +
                         "\n");

    std::string before = file_text(tree.path("prog"));
    // With -q, sumfix only reports: the file must stay the same, and the present and calculated
    // checksums must be equal.
    r = run({"-q", "prog"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file_text(tree.path("prog")), before) << "-q changes nothing";
    char checksum[80];
    snprintf(checksum, sizeof checksum, "  Checksum: Present %x, Calculated %x\n", stamped, stamped);
    EXPECT_NE(r.out.find(checksum), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Dependencies: prog 0, kern abc\n\n"), std::string::npos) << r.out;
    // Each end is the start plus the length: 0x20000 + 0x80 = 0x20080, then + 8 = 0x20088, then +
    // 0x20 = 0x200a8.
    EXPECT_NE(r.out.find("File prog:\n  Text 0x20000 to 0x20080 (length 128)\n"
                         "  Data 0x20080 to 0x20088 (length 8)\n"
                         "  Bss  0x20088 to 0x200a8 (length 32)\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Sumfix, ChecksumMakesTheSumWithOddLengthsLsbAndHeaderSize)
{
    struct Case {
        const char *label;
        spec s;
        std::vector<std::string> options;
    } cases[] = {
        {"odd lengths", {0x83, 7, 0, 0x40, 40, 0, false}, {}},
        {"lsb", {0x80, 6, 0, 0x40, 40, 0x1234, true}, {"-lsb"}},
        {"header size", {0x90, 8, 8, 0x50, 40, 0, false}, {"-header_size", "8"}},
        {"checksum only", {0x80, 8, 0, 0x40, 40, 0, false}, {"-checksum_only"}},
    };
    for (const Case &c : cases) {
        std::string original = executable(c.s);
        std::string path = tree.file("p", original);
        std::vector<std::string> args = c.options;
        args.push_back("-s");
        args.push_back("p");
        // The stamp must lie between the times taken just before and just after the run.
        time_t before = time(nullptr);
        program_result r = run(args);
        ASSERT_EQ(r.status, 0) << c.label << ": " << r.err;
        std::string after = file_text(path);
        EXPECT_EQ(word_sum(after, c.s.lsb), 0x12488421u) << c.label;
        uint32_t stamp = get32(after, AOUT_HEADER_SIZE + c.s.header_size + CRT0_TIME_WORD, c.s.lsb);
        EXPECT_GE(stamp, (uint32_t)before) << c.label;
        EXPECT_LE(stamp, (uint32_t)time(nullptr)) << c.label;
        size_t field = AOUT_HEADER_SIZE + c.s.field_offset + 2;
        // With -checksum_only the 40 field bytes stay as they were; otherwise the first entry is
        // the program's name "p" with its NUL.
        if (c.options == std::vector<std::string>{"-checksum_only"})
            EXPECT_EQ(after.substr(field, 40), original.substr(field, 40)) << c.label;
        else
            EXPECT_EQ(after.substr(field, 2), std::string("p\0", 2)) << c.label;
    }
}

TEST_F(Sumfix, StatusesAndMessages)
{
    // Without arguments, sumfix prints the usage with the -lsb form and the options, and exits
    // with 1.
    program_result r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[options] file-to-modify [-lsb] [dependency1 dependency2 ...]\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("-header_size <integer>:"), std::string::npos) << r.err;

    r = run({"nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("couldn't open nothing for input, aborted\n"), std::string::npos);
    EXPECT_NE(r.err.find("[options] file-to-modify [dependency1 dependency2 ...]\n"),
              std::string::npos);

    // What cannot be read as a file, a FIFO nobody writes to among them, is no
    // input (1); a dependency like that is a failure (-1).
    ASSERT_EQ(mkfifo(tree.path("pipe").c_str(), 0600), 0);
    // A pipe, a directory and /dev/null are each refused as input with status 1. "is not a regular
    // file" comes first, then the open message.
    tree.dir("dir");
    for (const char *input : {"pipe", "dir", "/dev/null"}) {
        r = run({input});
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), std::string(input) + " is not a regular file\n");
        EXPECT_NE(r.err.find(std::string("couldn't open ") + input + " for input, aborted\n"),
                  std::string::npos);
    }
    spec s;
    std::string program = executable(s);
    tree.file("prog", program);
    // The same pipe given as a dependency fails with status 255, and the program file is left
    // untouched.
    r = run({"prog", "pipe"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "pipe is not a regular file\ncouldn't open pipe for input, aborted\n");
    EXPECT_EQ(file_text(tree.path("prog")), program);

    // A readable file too short for its header is no executable.
    tree.file("stub", "ten bytes!");
    r = run({"stub"});
    EXPECT_EQ(r.status, 255);

    // A file cut off 0x40 bytes into its text is refused and left as it was.
    std::string cut = executable(s).substr(0, AOUT_HEADER_SIZE + 0x40);
    tree.file("short", cut);
    r = run({"short"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(file_text(tree.path("short")), cut);

    // A header size that is no number is refused before the file is touched.
    for (const char *size : {"abc", "8x", "", "4294967296"}) {
        // Each value is refused with status 1 before the file is opened. "4294967296" is one past
        // the largest 32-bit value.
        r = run({"-header_size", size, "prog"});
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
                  std::string("-header_size needs an integer of at most 32 bits, not \"") + size +
                      "\"\n");
        EXPECT_NE(r.err.find("[options] file-to-modify [-lsb] [dependency1 dependency2 ...]\n"),
                  std::string::npos);
        EXPECT_EQ(file_text(tree.path("prog")), program);
    }

    // Field offset 0 puts the length word at the start of a 16-byte text, where the crt0 struct
    // would also have to go.
    spec tiny;
    tiny.text_length = 16; // no room for the crt0 struct
    tiny.field_offset = 0;
    std::string small = executable(tiny);
    tree.file("tiny", small);
    r = run({"tiny"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("no room for the crt0 struct"), std::string::npos) << r.err;
    EXPECT_EQ(file_text(tree.path("tiny")), small);
}

// Both outputs in one pipe read in the order they were written.
TEST_F(Sumfix, BothOutputsKeepTheirOrderInOnePipe)
{
    spec s;
    tree.file("prog", executable(s));
    // merged sends both outputs into out: the version line must come before the open error.
    program_result r = run({"prog", "missing"}, true);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "sumfix version 1.5b5\ncouldn't open missing for input, aborted\n");
}
