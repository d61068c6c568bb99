// cpu32-check: checks that objects and archives hold only code the 68332's CPU32
// runs, by the table that boardsim holds code to (cpu32.h), so that the build and
// the board cannot disagree.
//
//   cpu32-check <objdump> <object or archive>...
//
// objdump disassembles each file for all of the m68k family at once (an object
// made for the CPU32 would show what the CPU32 lacks as bare words), and so says
// where each instruction lies; the table judges its words. A word objdump leaves
// bare is judged only when it is an F-line one, a coprocessor's instruction that
// the CPU32 traps on whatever follows: other bare words are data, such as gcc's
// jump tables, which it keeps in the text, where an offset may be read as
// anything. An instruction that runs on past the words objdump gives it, or that
// the CPU32's table lookups and low-power stop take, is not judged either.
//
// Each instruction found is written as "<file>(<member>): <address>: <instruction>"
// (the member left out for an object) and the status is 1; else it is 0, and 2
// when objdump cannot read a file.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cpu32.h"
#include "runner.h"

namespace {

// One instruction of objdump's listing: where it is, its words and its text.
struct listed {
    std::string place, address;
    std::vector<unsigned char> bytes;
    std::string text;
};

// Appends the bytes of a field of hexadecimal words ("4e71 0004") to bytes.
void add_words(const std::string &field, std::vector<unsigned char> *bytes)
{
    std::istringstream words(field);
    for (std::string word; words >> word;)
        for (size_t at = 0; at + 1 < word.size(); at += 2)
            bytes->push_back((unsigned char)strtoul(word.substr(at, 2).c_str(), nullptr, 16));
}

// The instructions of a file's listing, each in its place: the file, or a
// member named by a "<member>:     file format ..." line.
std::vector<listed> instructions_of(const std::string &file, const std::string &listing)
{
    std::vector<listed> instructions;
    std::istringstream lines(listing);
    std::string place = file;
    for (std::string line; std::getline(lines, line);) {
        size_t format = line.find(":     file format ");
        if (format != std::string::npos) {
            std::string member = line.substr(0, format);
            place = member == file ? file : file + "(" + member + ")";
            continue;
        }
        // "   1a:\t4e71           \tnop", and the words of a long one going on in
        // lines of their own, without a text.
        size_t colon = line.find(":\t"), start = line.find_first_not_of(' ');
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon)
            continue;
        size_t text = line.find('\t', colon + 2);
        std::string words = line.substr(colon + 2, text == std::string::npos ? text : text - colon - 2);
        if (text != std::string::npos)
            instructions.push_back({place, line.substr(start, colon - start), {}, line.substr(text + 1)});
        if (!instructions.empty())
            add_words(words, &instructions.back().bytes);
    }
    return instructions;
}

// Whether the CPU32 refuses the instruction, by the table.
bool lacked(const listed &instruction)
{
    const std::vector<unsigned char> &b = instruction.bytes;
    if (b.size() < 2 || (instruction.text.rfind(".short", 0) == 0 && b[0] >> 4 != 0xF))
        return false;
    uint32_t length;
    return !cpu32_check(b.data(), (uint32_t)b.size(), &length).empty();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: cpu32-check <objdump> <object or archive>...\n");
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; i++) {
        std::string listing;
        if (runner_run_capture_output({argv[1], "-d", "-m", "m68k", argv[i]}, &listing) != 0)
            return 2;
        for (const listed &instruction : instructions_of(argv[i], listing))
            if (lacked(instruction)) {
                printf("%s: %s: %s\n", instruction.place.c_str(), instruction.address.c_str(),
                       instruction.text.c_str());
                status = 1;
            }
    }
    return status;
}
