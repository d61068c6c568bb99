/*
 * Applies a command line to an option table and prints the table as help. parse_args walks the
 * words in order: a word starting with "-" or "+" is compared, without its sign, against each
 * row's name in turn. A flag row takes effect at once through apply_flag, while a value row
 * consumes the next word through apply_value, and a refusal is reported by say_refused. Every word
 * that no row takes comes back in its original order. usage prints one line per row, shaped by the
 * pattern its type letter selects.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "radix.h"
#include "strings.h"
#include "xmem.h"

static bool is_flag_type(char letter)
{
    return letter == 'B' || letter == 'N' || letter == 'b' || letter == 'n' || letter == 'p';
}

static void apply_flag(const option_row &row, bool plus)
{
    char letter = row.type[0];
    // The "~" counts only after B or b; an N or n row with "~" stores as if it had none.
    bool invert = row.type[1] == '~' && (letter == 'B' || letter == 'b');
    int value = 0;
    switch (letter) {
    // B stores 1 for "+name" and 0 for "-name", N the reverse; b and n store 1 and 0 whatever the
    // sign.
    case 'B': value = plus; break;
    case 'N': value = !plus; break;
    case 'b': value = 1; break;
    case 'n': value = 0; break;
    // The address is a function here: it is called and nothing is stored.
    case 'p': reinterpret_cast<void (*)()>(row.address)(); return;
    }
    *static_cast<int *>(row.address) = invert ? !value : value;
}

// The first run of non-blank characters, as scanf's %s takes it.
static void store_word(std::string *target, const char *word)
{
    while (isspace((unsigned char)*word))
        word++;
    // For "  ab cd" this skips two blanks and then counts 2, so "ab" is stored.
    size_t length = 0;
    while (word[length] != '\0' && !isspace((unsigned char)word[length]))
        length++;
    // A word that is empty or all blanks leaves the string as it was.
    if (length > 0)
        target->assign(word, length);
}

// A floating-point word read whole, within the range of its type.
template <typename real>
static bool read_real(const char *word, real (*convert)(const char *, char **), real *value)
{
    char *end;
    // Reset so an ERANGE left over from an earlier call is not taken as this word's.
    errno = 0;
    *value = convert(word, &end);
    while (isspace((unsigned char)*end))
        end++;
    // Trailing blanks are accepted; "1.5x" stops early, "" gives end == word, and "1e999" sets
    // ERANGE, so all three are refused.
    return end != word && *end == '\0' && errno != ERANGE;
}

// Stores the value word into the row's variable; false, with the variable left as
// it was, for a number that does not read whole or lies beyond its type.
static bool apply_value(const option_row &row, const char *word)
{
    switch (row.type[0]) {
    case 'd': {
        double value;
        if (!read_real(word, strtod, &value))
            return false;
        *static_cast<double *>(row.address) = value;
        return true;
    }
    case 'f': {
        float value;
        if (!read_real(word, strtof, &value))
            return false;
        *static_cast<float *>(row.address) = value;
        return true;
    }
    case 'i':
    case 'l':
        // A nonzero result means the word was read; with no second type letter the radix letter is
        // 't'.
        return parse_int_radix_whole(word, row.type[1] != '\0' ? row.type[1] : 't',
                                     static_cast<int32_t *>(row.address)) != 0;
    case 's':
        store_word(static_cast<std::string *>(row.address), word);
        return true;
    }
    fatal_internal_error("Illegal type %s in parse_args\n", row.type);
}

static void say_refused(const option_row &row, const char *option, const char *word)
{
    bool real = row.type[0] == 'd' || row.type[0] == 'f';
    fprintf(stderr, "%s needs %s, not \"%s\"\n", option,
            real ? "a floating-point number" : "an integer of at most 32 bits",
            string_shown(word).c_str());
}

std::vector<char *> parse_args(const option_row *table, char *const *words, bool *refused)
{
    std::vector<char *> leftover;
    if (refused != nullptr)
        *refused = false;
    for (size_t i = 0; words[i] != nullptr; i++) {
        char *word = words[i];
        // Words starting with neither sign never enter the row loop and become leftovers.
        bool candidate = word[0] == '-' || word[0] == '+';
        bool applied = false;
        for (const option_row *row = table; candidate && row->name != nullptr; row++) {
            if (strcmp(row->name, word + 1) != 0)
                continue;
            if (is_flag_type(row->type[0])) {
                apply_flag(*row, word[0] == '+');
            } else {
                // When the option is the last word, another row of the same name, a flag say, may
                // still take it; otherwise it is left over.
                if (words[i + 1] == nullptr)
                    continue; // no value word: a later row may still take it
                // The ++i consumes the value word, so "-n -5" reads -5 as the value and not as an
                // option.
                if (!apply_value(*row, words[++i])) {
                    say_refused(*row, word, words[i]);
                    if (refused != nullptr)
                        *refused = true;
                    // applied stays false, so the option word is pushed back, but its value word
                    // has already been consumed and is not.
                    break; // the option comes back, so a caller that takes none stops
                }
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
    // This loop stops on a null type, while parse_args stops on a null name.
    for (const option_row *row = table; row->type != nullptr; row++) {
        char left[200];
        // The name is passed twice because only the B and N patterns print it twice.
        snprintf(left, sizeof left, usage_pattern(*row), row->name, row->name);
        fprintf(stderr, "%-30s %s\n", left, row->help);
    }
}
