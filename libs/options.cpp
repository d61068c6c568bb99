#include "options.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "radix.h"
#include "xmem.h"

static bool is_flag_type(char letter)
{
    return letter == 'B' || letter == 'N' || letter == 'b' || letter == 'n' || letter == 'p';
}

static void apply_flag(const option_row &row, bool plus)
{
    char letter = row.type[0];
    bool invert = row.type[1] == '~' && (letter == 'B' || letter == 'b');
    int value = 0;
    switch (letter) {
    case 'B': value = plus; break;
    case 'N': value = !plus; break;
    case 'b': value = 1; break;
    case 'n': value = 0; break;
    case 'p': reinterpret_cast<void (*)()>(row.address)(); return;
    }
    *static_cast<int *>(row.address) = invert ? !value : value;
}

// The first run of non-blank characters, as scanf's %s takes it.
static void store_word(std::string *target, const char *word)
{
    while (isspace((unsigned char)*word))
        word++;
    size_t length = 0;
    while (word[length] != '\0' && !isspace((unsigned char)word[length]))
        length++;
    if (length > 0)
        target->assign(word, length);
}

static void apply_value(const option_row &row, const char *word)
{
    char letter = row.type[0];
    switch (letter) {
    case 'd': {
        double value;
        if (sscanf(word, "%lf", &value) == 1)
            *static_cast<double *>(row.address) = value;
        break;
    }
    case 'f': {
        float value;
        if (sscanf(word, "%f", &value) == 1)
            *static_cast<float *>(row.address) = value;
        break;
    }
    case 'i':
    case 'l':
        *static_cast<int32_t *>(row.address) =
            parse_int_radix(word, row.type[1] != '\0' ? row.type[1] : 't');
        break;
    case 's':
        store_word(static_cast<std::string *>(row.address), word);
        break;
    default:
        fatal_internal_error("Illegal type %s in parse_args\n", row.type);
    }
}

std::vector<char *> parse_args(const option_row *table, char *const *words)
{
    std::vector<char *> leftover;
    for (size_t i = 0; words[i] != nullptr; i++) {
        char *word = words[i];
        bool candidate = word[0] == '-' || word[0] == '+';
        bool applied = false;
        for (const option_row *row = table; candidate && row->name != nullptr; row++) {
            if (strcmp(row->name, word + 1) != 0)
                continue;
            if (is_flag_type(row->type[0])) {
                apply_flag(*row, word[0] == '+');
            } else {
                if (words[i + 1] == nullptr)
                    continue; // no value word: a later row may still take it
                apply_value(*row, words[++i]);
            }
            applied = true;
            break;
        }
        if (!applied)
            leftover.push_back(word);
    }
    return leftover;
}

static const char *usage_pattern(const option_row &row)
{
    switch (row.type[0]) {
    case 'B':
    case 'N': return "+%s (turn on) or -%s (turn off):";
    case 'b':
    case 'n':
    case 'p': return "-%s:";
    case 'd':
    case 'f': return "-%s <floating-point-number>:";
    case 'i':
    case 'l': return "-%s <integer>:";
    case 's': return "-%s <string>:";
    }
    fatal_internal_error("Illegal type %s in usage\n", row.type);
}

void usage(const option_row *table, char *const *argv, const char *tail)
{
    fprintf(stderr, "Usage: %s [options] %s\n", argv[0], tail);
    for (const option_row *row = table; row->type != nullptr; row++) {
        char left[200];
        snprintf(left, sizeof left, usage_pattern(*row), row->name, row->name);
        fprintf(stderr, "%-30s %s\n", left, row->help);
    }
}
