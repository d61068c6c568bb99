/*
 * Converts between numbers, bytes and the text forms the board reads and writes: strict
 * hexadecimal, upper-case byte strings, fixed-width hex words, backslash escapes and the
 * blank-separated words of a line.
 */
#include "board_text.h"

#include <cstdio>

#include "radix.h"

bool hex_parse(const std::string &text, uint32_t *value)
{
    // Nine or more digits are refused even when they are leading zeros, since "000000001" is nine
    // digits; eight is the most that fits 32 bits.
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t result = 0;
    for (char c : text) {
        int digit = hex_digit((unsigned char)c);
        if (digit < 0)
            return false;
        // For "1A": 0x1, then 0x1 << 4 | 0xA = 0x1A.
        result = result << 4 | (uint32_t)digit;
    }
    *value = result;
    return true;
}

std::string hex_encode(const unsigned char *bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool hex_decode(const std::string &text, std::vector<unsigned char> *bytes)
{
    // An odd length leaves bytes untouched; a bad digit found later returns false with the bytes
    // before it already pushed.
    if (text.size() % 2 != 0)
        return false;
    bytes->clear();
    bytes->reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit((unsigned char)text[i]);
        int low = hex_digit((unsigned char)text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back((unsigned char)(high << 4 | low));
    }
    return true;
}

std::string hex_word(uint32_t value, int width)
{
    char text[16];
    // A width of 0 pads nothing; hex_word(0x1000, 6) gives "001000".
    snprintf(text, sizeof text, "%0*X", width, (unsigned)value);
    return text;
}

std::string text_address(uint32_t address)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", (unsigned)address);
    return text;
}

bool text_unescape(const std::string &text, std::string *bytes)
{
    bytes->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            *bytes += text[i];
            continue;
        }
        // A backslash as the last character is a broken escape.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': *bytes += '\\'; break;
        case 'r': *bytes += '\r'; break;
        case 'n': *bytes += '\n'; break;
        case 't': *bytes += '\t'; break;
        case 'e': *bytes += '\x1B'; break;
        case '0': *bytes += '\0'; break;
        case 'x': {
            // Both digits must follow the 'x', so "\x4" at the end of the text fails.
            if (i + 2 >= text.size())
                return false;
            int high = hex_digit((unsigned char)text[i + 1]);
            int low = hex_digit((unsigned char)text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            *bytes += (char)(high << 4 | low);
            // Skips the two digits; the loop's own increment then moves past the second.
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::vector<std::string> text_words(const std::string &line, size_t limit)
{
    std::vector<std::string> words;
    size_t i = 0;
    auto blank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t'; };
    while (true) {
        while (i < line.size() && blank(i))
            i++;
        if (i == line.size())
            break;
        // When one word slot is left, the rest of the line without its trailing blanks becomes the
        // last word: "put  a  b c " with limit 2 gives "put" and "a  b c".
        if (limit != 0 && words.size() + 1 == limit) {
            size_t end = line.size();
            while (end > i && blank(end - 1))
                end--;
            words.push_back(line.substr(i, end - i));
            break;
        }
        size_t start = i;
        while (i < line.size() && !blank(i))
            i++;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}
