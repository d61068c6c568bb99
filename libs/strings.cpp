/*
 * Builds heap strings: copies, prefixes, concatenations through a growbuf, printf-style texts
 * sized by a measuring pass, and word arrays split on separator sets. Every result comes from
 * malloc or from a growbuf's storage and belongs to the caller. Strings passed to string_temp are
 * the exception: a ring of 20 slots frees each one when its slot is reused. string_split drives
 * string_next_token, which finds tokens with the two skip functions, and string_array_close adds
 * the null that ends the word array.
 */
#include "strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "growbuf.h"

static char *copy_of(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

char *string_dup(const char *text)
{
    return copy_of(text, strlen(text));
}

char *string_prefix(const char *text, int n)
{
    // strnlen stops at the terminator, so an n beyond the text copies just the text; a negative n
    // gives "".
    return copy_of(text, n < 0 ? 0 : strnlen(text, n));
}

char *string_concat(const char *a, const char *b)
{
    return string_concat_n(a, b, nullptr);
}

char *string_concat_n(const char *first, ...)
{
    growbuf text;
    if (growbuf_init(&text) != 0)
        return nullptr;
    va_list args;
    va_start(args, first);
    int failed = 0;
    // The null sentinel ends the loop. Failures are ORed together, so one failed append drops the
    // whole result after the loop.
    for (const char *piece = first; piece != nullptr; piece = va_arg(args, const char *))
        failed |= growbuf_append(&text, piece, strlen(piece));
    va_end(args);
    // The terminating NUL is appended as one more byte. On success the buffer's storage becomes
    // the result, so the growbuf is not freed.
    if (failed || growbuf_append(&text, "", 1) != 0) {
        growbuf_free(&text);
        return nullptr;
    }
    return static_cast<char *>(growbuf_begin(&text));
}

// The length of the formatted text, measured on a copy of args: the caller
// formats with them next.
static int formatted_length(const char *format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    return length;
}

// The result has the length the text needs: long texts are never cut short.
char *string_vprintf_dup(const char *format, va_list args)
{
    int length = formatted_length(format, args);
    if (length < 0)
        return nullptr;
    char *result = static_cast<char *>(malloc((size_t)length + 1));
    if (result != nullptr)
        vsnprintf(result, (size_t)length + 1, format, args);
    return result;
}

char *string_printf_dup(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *result = string_vprintf_dup(format, args);
    va_end(args);
    return result;
}

std::string string_vprintf(const char *format, va_list args)
{
    int length = formatted_length(format, args);
    if (length < 0)
        return "";
    std::string text((size_t)length, '\0');
    // The string holds length characters and its terminator position, which vsnprintf fills with
    // the NUL it writes.
    vsnprintf(text.data(), (size_t)length + 1, format, args);
    return text;
}

std::string string_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    return text;
}

// Slots start null, and free(nullptr) does nothing, so the first 20 registrations free nothing.
static char *temp_ring[20];
static int temp_next = 0;

char *string_temp(char *string)
{
    free(temp_ring[temp_next]);
    temp_ring[temp_next] = string;
    // Registering at index 19 wraps temp_next to 0; the next call frees the string held at 0.
    temp_next = (temp_next + 1) % 20;
    return string;
}

const char *string_find(const char *text, const char *pattern)
{
    // An empty text gives null even for an empty pattern, where strstr alone would return text.
    if (*text == '\0')
        return nullptr;
    return strstr(text, pattern);
}

const char *string_skip_set(const char *text, const char *set)
{
    return text + strspn(text, set);
}

const char *string_skip_to_set(const char *text, const char *set)
{
    return text + strcspn(text, set);
}

char *string_next_token(const char **cursor, const char *separators)
{
    const char *start = string_skip_set(*cursor, separators);
    // With cursor "  ab, cd" and separators " ,", the token is "ab" and the cursor is left on
    // "cd".
    const char *end = string_skip_to_set(start, separators);
    *cursor = string_skip_set(end, separators);
    return copy_of(start, end - start);
}

char **string_array_close(growbuf *words)
{
    // The null that ends the array is pushed. If that fails, every word already pushed is popped
    // and freed.
    if (growbuf_push_ptr(words, nullptr) != 0) {
        while (growbuf_ptr_count(words) > 0)
            free(growbuf_pop_ptr(words));
        growbuf_free(words);
        return nullptr;
    }
    return static_cast<char **>(growbuf_begin(words));
}

char **string_split(const char *text, const char *separators)
{
    growbuf words;
    if (growbuf_init(&words) != 0)
        return nullptr;
    const char *cursor = string_skip_set(text, separators);
    // Because string_next_token leaves the cursor past trailing separators, reaching the
    // terminator here means no words remain, and no empty word is ever made.
    while (*cursor != '\0') {
        char *word = string_next_token(&cursor, separators);
        if (word == nullptr || growbuf_push_ptr(&words, word) != 0) {
            free(word);
            break; // out of memory: the array ends early
        }
    }
    return string_array_close(&words);
}

void string_array_free(char **words)
{
    if (words == nullptr)
        return;
    for (char **word = words; *word != nullptr; word++)
        free(*word);
    free(words);
}

std::string string_shown(const std::string &text)
{
    std::string shown;
    for (unsigned char c : text) {
        // The backslash is escaped too, so "\x41" in the output is always an escape, never literal
        // text.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += (char)c;
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        }
    }
    return shown;
}
