// Console keys. A terminal sends editing keys as escape sequences; the console
// reader turns them back into key events (a character, or a scan code for a key
// without one) and each event into the byte the line editor takes: arrows and
// editing keys become control characters (Home ^A, Up and PgUp ^P, Left ^B,
// Right ^F, End ^E, Down and PgDn ^N, Delete ^D); every other key without a
// character (Insert, function keys) gives nothing.
//
// Sequences understood: ESC [ A..D, H, F with optional parameters ("ESC [ 1 ; 5 A":
// modifiers are ignored), ESC O A..D, H, F, P..S, ESC [ n ~ (1/7 Home, 2 Insert,
// 3 Delete, 4/8 End, 5 PgUp, 6 PgDn, 11.. function keys) and the Linux console's
// ESC [ [ A..E. Any other complete sequence is dropped whole, whatever its
// length, and so are control strings (ESC ] OSC, ESC P DCS, ESC X, ESC ^, ESC _),
// which end with BEL or ESC \ (a terminal's replies and titles are no keys).
// ESC followed by another key is ESC then that key, so the line editor still sees
// M-x.
//
// A sequence or control string that has begun goes on across the terminal's
// reads, however they cut it, as long as the terminal is not quiet for
// IO_KEY_WAIT_MS (as long as terminal line editors wait by default), its ESC or
// "ESC [" alone included: a terminal's reply may come in pieces. Only after that
// quiet is a lone ESC the ESC key, and ESC [ or ESC O with nothing after them two
// keys, ESC then "[" or "O" (Alt-[ is the editor's own arrow prefix). Anything
// else cut off by that pause, or by the end of input, is dropped with what it
// held, never typed; so is a control string introducer on its own (ESC ] and the
// like have no use as keys).
#pragma once

#include <cstdint>
#include <string>

constexpr int IO_KEY_WAIT_MS = 500;

// One key going down: character != 0 is the key's byte; otherwise scan_code names
// the key (PC keyboard set 1: 71 Home, 72 Up, 73 PgUp, 75 Left, 77 Right, 79 End,
// 80 Down, 81 PgDn, 82 Insert, 83 Delete, 59.. function keys).
struct io_key_event {
    unsigned char character;
    unsigned char scan_code;
};

enum io_scan_code : unsigned char {
    SCAN_F1 = 59, SCAN_F10 = 68, SCAN_HOME = 71, SCAN_UP = 72, SCAN_PAGE_UP = 73,
    SCAN_LEFT = 75, SCAN_RIGHT = 77, SCAN_END = 79, SCAN_DOWN = 80,
    SCAN_PAGE_DOWN = 81, SCAN_INSERT = 82, SCAN_DELETE = 83, SCAN_F11 = 87,
    SCAN_F12 = 88,
};

// Holds the start of a sequence that has not ended yet.
struct io_key_decoder {
    std::string pending;         // its first bytes (a few dozen at most are kept)
    bool overlong = false;       // more came than is kept: it is dropped at its end
    bool string_escape = false;  // a control string's ESC, which may begin its end
};

// Feeds one byte from the terminal. Appends the events it completes to out and
// returns how many (0, 1 or 2).
int io_key_feed(io_key_decoder *decoder, unsigned char byte, io_key_event *out);
// The terminal sent nothing more for io_key_wait_ms, or its input ended. A lone
// ESC is the ESC key; "ESC [" and "ESC O" were typed as two keys; anything else
// is a sequence or control string cut short and is dropped. Returns the number of
// events (0 to 2).
int io_key_timeout(io_key_decoder *decoder, io_key_event *out);
// How long to wait for the rest of an unfinished sequence before io_key_timeout:
// IO_KEY_WAIT_MS, or 0 when none is unfinished.
int io_key_wait_ms(const io_key_decoder *decoder);

// The byte a key event gives, or -1 for a key that gives nothing.
int io_key_byte(io_key_event event);
