// Option tables over argument vectors: the words (the input split at NUL bytes)
// are applied to vek's own option table or to a table with a row of every type
// letter and radix (the first byte picks), the usage text of both is printed, and
// the words left over go through vekc's rule for the name of the linked file.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "options.h"
#include "vek.h"
#include "vekpath.h"

namespace {

int flag_B, flag_B_inverted, flag_N, flag_b, flag_b_inverted, flag_n, called;
int32_t number_i, number_l, number_hex, number_octal, number_binary, number_decimal;
double real_d;
float real_f;
std::string text_s;

void call_me() { called++; }

const option_row every_type[] = {
    {"B", "B", &flag_B, "B"},
    {"Binv", "B~", &flag_B_inverted, "B~"},
    {"N", "N", &flag_N, "N"},
    {"b", "b", &flag_b, "b"},
    {"binv", "b~", &flag_b_inverted, "b~"},
    {"n", "n", &flag_n, "n"},
    {"call", "p", reinterpret_cast<void *>(call_me), "p"},
    {"d", "d", &real_d, "d"},
    {"f", "f", &real_f, "f"},
    {"i", "i", &number_i, "i"},
    {"l", "l", &number_l, "l"},
    {"x", "ix", &number_hex, "ix"},
    {"o", "lo", &number_octal, "lo"},
    {"bin", "ib", &number_binary, "ib"},
    {"t", "it", &number_decimal, "it"},
    {"s", "s", &text_s, "s"},
    {nullptr, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader input{data, size};
    const option_row *table = input.byte() & 1 ? option_table : every_type;
    std::vector<std::string> texts;
    do
        texts.push_back(input.take_until('\0'));
    while (!input.done());
    std::vector<char *> words;
    for (std::string &word : texts)
        words.push_back(word.data());
    words.push_back(nullptr);

    std::vector<char *> leftover = parse_args(table, words.data());
    char program[] = "vek";
    char *argv[] = {program, nullptr};
    usage(table, argv, "");

    std::vector<std::string> vekc_words;
    for (char *word : leftover) {
        cfg_is_setting(word);
        vekc_words.push_back(word);
    }
    cfg_linked_file_name(vekc_words);
    return 0;
}
