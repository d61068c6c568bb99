/*
 * Formats printf-style messages and writes them to a console stream, flushed, or to standard error
 * when no stream is given, running the attached hook first; notice_begins_output runs that hook
 * alone.
 */
#include "notice.h"

#include <cstdarg>
#include <cstdio>

#include "iob_wn.h"
#include "strings.h"

// Null until notice_attach sets it; a later attach replaces the hook.
static void (*notice_before)(bool starts_line) = nullptr;

void notice_attach(void (*before)(bool starts_line))
{
    notice_before = before;
}

static void say(io_stream *console, const std::string &text)
{
    // The hook learns whether the text starts with a newline; empty text counts as not starting
    // one.
    if (notice_before)
        notice_before(!text.empty() && text[0] == '\n');
    if (console != nullptr) {
        io_write_buffered(console, text.data(), (int)text.size());
        io_flush(console);
    } else {
        fputs(text.c_str(), stderr);
    }
}

void notice_begins_output()
{
    if (notice_before)
        notice_before(false);
}

void notice_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    say(nullptr, text);
}

void notice_console(io_stream *console, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    say(console, text);
}
