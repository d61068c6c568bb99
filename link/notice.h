// Messages of the board link that come at any moment, also while a line is being
// edited at the prompt: what the window servers and clients have to say, board
// process reports. The terminal attaches a hook that runs before each message:
// it gives the message a line of its own (the prompt line is left with a newline
// unless the text begins with one) and has the prompt drawn again, with the
// half-typed line, once the messages that came together are written. Without a
// hook a message is only written.
//
// Messages come on the main thread, but for the one that the board is not
// reading, which the port's reader thread may give, under the link's lock, as it
// flushes the port after board text (vek_streams.h): that one runs notice_error,
// and the hook, there.
#pragma once

#include <string>

struct io_stream;

void notice_attach(void (*before)(bool starts_line));
// A message for standard error (the window servers' and clients' messages).
void notice_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A message on the console stream, flushed.
void notice_console(io_stream *console, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Before console output that its writer writes itself and that may come at any
// moment too (a typed line's byte machine that runs on after Ctrl-X brought the
// prompt back): the hook runs as for a message that does not begin a line.
void notice_begins_output();
