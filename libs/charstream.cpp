/*
 * One record serves both kinds of stream. A string stream has no replenish function, and its buf
 * is the caller's text with len taken from strlen, so it ends at the first NUL. A file stream owns
 * a block of BLOCK + 1 bytes that is refilled through replenish whenever cur reaches buf + len.
 * stream_ungetc steps cur back inside the current block, and stream_close seeks the file back over
 * the characters read ahead.
 */
#include "charstream.h"

#include <cstdlib>
#include <cstring>

#include "xmem.h"

constexpr int32_t BLOCK = 1024;

int stream__init(char_stream *stream, const char *string, FILE *file,
                 stream_replenish replenish, stream_seek seek)
{
    if ((string == nullptr) == (replenish == nullptr))
        fatal_internal_error("Must give one and only one of string or replenish to stream__init");
    stream->file = file;
    stream->replenish = replenish;
    stream->seek = seek;
    stream->line = 1;
    stream->len = 0;
    if (string != nullptr) {
        // The text is only read; the cast lets put-back share the field.
        stream->buf = const_cast<char *>(string);
        stream->len = (int32_t)strlen(string);
    } else {
        // The extra byte holds the NUL after a full block of 1024.
        stream->buf = static_cast<char *>(malloc(BLOCK + 1));
        if (stream->buf == nullptr) {
            stream->cur = nullptr;
            return 1;
        }
        // len stays 0, so the first stream_getc refills the block.
        stream->buf[0] = '\0';
    }
    stream->cur = stream->buf;
    return 0;
}

int stream_init_string(char_stream *stream, const char *text)
{
    return stream__init(stream, text, nullptr, nullptr, nullptr);
}

static size_t read_block(void *buffer, size_t size, size_t count, FILE *file)
{
    return fread(buffer, size, count, file);
}

static int seek_file(FILE *file, long offset, int origin)
{
    return fseek(file, offset, origin);
}

int stream_init_file(char_stream *stream, FILE *file)
{
    return stream__init(stream, nullptr, file, read_block, seek_file);
}

int stream_getc(char_stream *stream)
{
    if (stream->buf == nullptr)
        return -1;
    if (stream->cur >= stream->buf + stream->len) {
        if (stream->replenish == nullptr)
            return -1;
        size_t count = stream->replenish(stream->buf, 1, BLOCK, stream->file);
        // The clamp keeps a replenish function that reports more than BLOCK from writing the NUL
        // past the block.
        stream->len = (int32_t)(count > (size_t)BLOCK ? BLOCK : count);
        stream->buf[stream->len] = '\0';
        stream->cur = stream->buf;
        // End of file or a read error gives -1; the block is kept, so a later call tries to read
        // again.
        if (stream->len == 0)
            return -1;
    }
    int c = (unsigned char)*stream->cur++;
    if (c == '\n')
        stream->line++;
    return c;
}

void stream_ungetc(char_stream *stream, int c)
{
    // cur cannot move back before the start of the block, so after a refill the last character of
    // the previous block cannot be put back.
    if (c < 0 || stream->buf == nullptr || stream->cur == stream->buf)
        return;
    stream->cur--;
    if (c == '\n')
        stream->line--;
    // A string stream's character is already there; storing only into our own
    // block leaves the caller's text untouched.
    if (stream->replenish != nullptr)
        *stream->cur = (char)c;
}

void stream_close(char_stream *stream)
{
    if (stream->replenish == nullptr) {
        // A string stream only drops its pointers; the caller's text is not freed.
        stream->buf = stream->cur = nullptr;
        return;
    }
    // E.g. a refill that read 1024 characters, of which 1000 were handed out, seeks the file back
    // by 24.
    long unread = stream->buf == nullptr ? 0 : (long)(stream->buf + stream->len - stream->cur);
    if (stream->seek != nullptr && unread != 0)
        stream->seek(stream->file, -unread, SEEK_CUR);
    free(stream->buf);
    stream->buf = stream->cur = nullptr;
    stream->len = 0;
}
