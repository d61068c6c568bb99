#include "iob_keys.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char BEL = 0x07;
// No sequence the reader knows is longer; of a longer one no more is kept.
constexpr size_t MAX_SEQUENCE = 32;

io_key_event character_key(unsigned char byte)
{
    return {byte, 0};
}

io_key_event scan_key(unsigned char scan)
{
    return {0, scan};
}

bool is_control(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

bool is_final(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}

// Arrows, Home and End, the same after "ESC [" and "ESC O".
int cursor_scan(unsigned char final)
{
    switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    }
    return 0;
}

// "ESC [ n ~": the number before the first ";" names the key.
int tilde_scan(const std::string &params)
{
    int n = 0;
    for (char c : params) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + (c - '0');
        if (n > 99)
            return 0;
    }
    switch (n) {
    case 1: case 7: return SCAN_HOME;
    case 2: return SCAN_INSERT;
    case 3: return SCAN_DELETE;
    case 4: case 8: return SCAN_END;
    case 5: return SCAN_PAGE_UP;
    case 6: return SCAN_PAGE_DOWN;
    case 23: return SCAN_F11;
    case 24: return SCAN_F12;
    }
    if (n >= 11 && n <= 15)
        return SCAN_F1 + (n - 11);
    if (n >= 17 && n <= 21)
        return SCAN_F1 + 5 + (n - 17);
    return 0;
}

// The scan code of a finished sequence (pending without its final byte), 0 for an
// unknown one.
int sequence_scan(const std::string &pending, unsigned char final)
{
    char introducer = pending[1];
    std::string params = pending.substr(2);
    if (introducer == '[' && params == "[")
        return final >= 'A' && final <= 'E' ? SCAN_F1 + (final - 'A') : 0;
    if (final == '~')
        return introducer == '[' ? tilde_scan(params) : 0;
    if (introducer == 'O' && final >= 'P' && final <= 'S')
        return SCAN_F1 + (final - 'P');
    return cursor_scan(final);
}

void reset(io_key_decoder *decoder)
{
    decoder->pending.clear();
    decoder->overlong = false;
    decoder->string_escape = false;
}

// A byte inside a sequence: kept while there is room, else only counted as more.
void keep(io_key_decoder *decoder, unsigned char byte)
{
    if (decoder->pending.size() < MAX_SEQUENCE)
        decoder->pending += static_cast<char>(byte);
    else
        decoder->overlong = true;
}

// OSC, DCS, SOS, PM and APC: strings that only BEL or ESC "\" ends.
bool is_string_introducer(unsigned char byte)
{
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

// One byte of a control string: everything up to its end is dropped. An ESC that
// is not followed by "\" ends the string too and begins a sequence of its own.
int feed_string(io_key_decoder *decoder, unsigned char byte, io_key_event *out)
{
    if (decoder->string_escape) {
        reset(decoder);
        if (byte == '\\')
            return 0;
        decoder->pending.push_back(static_cast<char>(ESC));
        return io_key_feed(decoder, byte, out);
    }
    if (byte == BEL)
        reset(decoder);
    else if (byte == ESC)
        decoder->string_escape = true;
    else
        keep(decoder, byte);
    return 0;
}

// One byte after "ESC [" or "ESC O" (and their parameters).
int feed_sequence(io_key_decoder *decoder, unsigned char byte, io_key_event *out)
{
    std::string &pending = decoder->pending;
    if (is_control(byte)) {
        // A control byte breaks the sequence off; the byte is a key of its own.
        reset(decoder);
        return io_key_feed(decoder, byte, out);
    }
    // "ESC [ [" is the Linux console's prefix of F1 to F5: one more byte follows.
    bool console_prefix = pending == "\x1b[" && byte == '[';
    if (is_final(byte) && !console_prefix) {
        int scan = decoder->overlong ? 0 : sequence_scan(pending, byte);
        reset(decoder);
        if (scan == 0)
            return 0;
        out[0] = scan_key(scan);
        return 1;
    }
    keep(decoder, byte);
    return 0;
}

} // namespace

int io_key_feed(io_key_decoder *decoder, unsigned char byte, io_key_event *out)
{
    std::string &pending = decoder->pending;
    if (pending.empty()) {
        if (byte == ESC) {
            pending.push_back(static_cast<char>(ESC));
            return 0;
        }
        out[0] = character_key(byte);
        return 1;
    }
    if (pending.size() > 1)
        return is_string_introducer((unsigned char)pending[1]) ? feed_string(decoder, byte, out)
                                                               : feed_sequence(decoder, byte, out);
    // ESC alone so far.
    if (byte == '[' || byte == 'O' || is_string_introducer(byte)) {
        pending.push_back(static_cast<char>(byte));
        return 0;
    }
    out[0] = character_key(ESC);
    if (byte == ESC)
        return 1; // the second ESC starts again
    pending.clear();
    out[1] = character_key(byte);
    return 2;
}

namespace {

// ESC, "ESC [" or "ESC O" so far: what a key (Alt-[, Alt-O) may also send.
bool may_be_typed(const io_key_decoder *decoder)
{
    const std::string &pending = decoder->pending;
    return pending.size() == 1 || (pending.size() == 2 && (pending[1] == '[' || pending[1] == 'O'));
}

} // namespace

int io_key_timeout(io_key_decoder *decoder, io_key_event *out)
{
    bool typed = may_be_typed(decoder);
    std::string pending;
    pending.swap(decoder->pending);
    reset(decoder);
    if (!typed)
        return 0;
    for (size_t i = 0; i < pending.size(); i++)
        out[i] = character_key(static_cast<unsigned char>(pending[i]));
    return static_cast<int>(pending.size());
}

int io_key_wait_ms(const io_key_decoder *decoder)
{
    return decoder->pending.empty() ? 0 : IO_KEY_WAIT_MS;
}

int io_key_byte(io_key_event event)
{
    if (event.character != 0)
        return event.character;
    switch (event.scan_code) {
    case SCAN_HOME: return 0x01;
    case SCAN_UP: case SCAN_PAGE_UP: return 0x10;
    case SCAN_LEFT: return 0x02;
    case SCAN_RIGHT: return 0x06;
    case SCAN_END: return 0x05;
    case SCAN_DOWN: case SCAN_PAGE_DOWN: return 0x0E;
    case SCAN_DELETE: return 0x04;
    }
    return -1;
}
