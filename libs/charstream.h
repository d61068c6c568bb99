// A character reader over a text in memory or over an open file, with the
// character just read able to be put back. The S-record reader (srecord.h) reads
// its files through it.
//
// A string stream reads its text in place: the text is neither copied nor freed
// and must outlive the stream. A file stream refills a block of its own, 1024
// characters at a time, with a NUL kept after the valid ones; stream_close hands
// the characters read ahead but not handed out back to the file (with the seek
// function), so that the file stands right after the last one handed out.
//
// Characters come out as 0..255: a NUL or a 0xFF byte inside the input is data;
// only -1 is the end. line counts the line feeds handed out, from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

using stream_replenish = size_t (*)(void *buffer, size_t size, size_t count, FILE *file);
using stream_seek = int (*)(FILE *file, long offset, int origin);

struct char_stream {
    char *cur;    // the next character to hand out
    char *buf;    // the text, or the stream's own block
    int32_t len;  // valid characters in buf; a NUL follows them
    FILE *file;
    stream_replenish replenish;
    stream_seek seek;
    int line;
};

// Exactly one of string and replenish must be given (else a fatal internal
// error). 0, or 1 when a file stream's block cannot be had.
int stream__init(char_stream *stream, const char *string, FILE *file,
                 stream_replenish replenish, stream_seek seek);
int stream_init_string(char_stream *stream, const char *text);
// fread and fseek over the open file.
int stream_init_file(char_stream *stream, FILE *file);
int stream_getc(char_stream *stream);
// Puts back the character just read by stream_getc (only that one).
void stream_ungetc(char_stream *stream, int c);
// Frees the stream's own block; the file stays open.
void stream_close(char_stream *stream);
