// Line editor with history. Edits one line in the caller's buffer, one key at a
// time, and keeps a ring of the 50 most recent accepted lines. It never blocks:
// ledit_key applies the key it is given, brings the screen up to date by sending
// only what changed (one flush per key), and says when the line is finished.
//
// Keys are bytes. Editing keys are control characters (^A start, ^E end, ^B/^F
// left/right, ^D/^H/DEL delete, ^K cut to the end, ^P/^N history, ^C empty the
// line, ^J/^M accept); ESC gives the next key bit 7 (M-d deletes the next word,
// M-^H and M-DEL the previous one, ESC [ A/B/C/D are the arrows); ^U multiplies
// the repeat count of the next key by 4 (at most 256); ^Q inserts the next key as it
// is. "!!" on an empty line recalls the newest line; "!text" followed by a space
// recalls the newest line that begins with text. A key that cannot act rings the
// bell and leaves the line as it was; so does a key that would make the line longer
// than LEDIT_MAX_LINE characters, and the line is then marked as cut (`overflowed`)
// until ^C empties it or a history line replaces it (deleting from it does not
// bring back what it lost): the caller does not run a cut line, and the history
// does not keep it.
//
// The screen is a plain terminal: text appears at the cursor, a backspace moves
// left one column. Output goes through three hooks (bell, prompt, redisplay) whose
// defaults write to the editor's stream; ledit_redisplay_text is the update by
// difference that the default redisplay sends.
#pragma once

#include <cstdio>
#include <string>

struct io_stream;

constexpr int LEDIT_HISTORY = 50;
constexpr int LEDIT_MAX_LINE = 999;

struct line_editor {
    io_stream *stream = nullptr;     // echo, bell and prompt go here
    FILE *out_file = nullptr;        // stored for the caller; the editor does not use it
    std::string history[LEDIT_HISTORY]; // accepted lines; "" is an empty slot
    int history_next = 0;            // slot of the next accepted line
    char shown[LEDIT_MAX_LINE + 1] = {}; // the line as the screen shows it
    char *line = nullptr;            // the caller's buffer, edited in place
    int cursor = 0;
    int shown_cursor = 0;            // the cursor as the screen shows it
    std::string prompt;
    int repeat = 1;                  // times the next key acts: 1, 4, 16, 64, 256
    int browse = 0;                  // history slot reached by ^P and ^N
    int meta_pending = 0;            // ESC typed: the next key gets bit 7
    int ansi_pending = 0;            // ESC [ typed: the next A/B/C/D is an arrow
    int quote_pending = 0;           // ^Q typed: the next key is inserted as it is
    int overflowed = 0;              // a key was refused because the line was full
};

// Empties the record (history included) and sets the stream and output file. 0.
int ledit_init(line_editor *editor, io_stream *stream, FILE *out_file);

// Starts a line in buffer (at least LEDIT_MAX_LINE + 1 bytes; text already in it is
// kept, cut to LEDIT_MAX_LINE characters), shows the prompt and that text.
void ledit_begin_line(line_editor *editor, const char *prompt, char *buffer);

// Shows the prompt and the line again on a fresh screen line (other output has
// moved it away), with the cursor where it was in the line; nothing is edited.
void ledit_redraw(line_editor *editor);

// Applies one key. 1: the line was accepted (its text is in the buffer, the cursor
// shown at its end, no newline written; start the next line with ledit_begin_line).
// -1: ^C emptied the line, editing goes on. 0 otherwise.
int ledit_key(line_editor *editor, int key);

// No key will come any more: one that only prepared the next (ESC, ^Q, ^U) is
// forgotten. Whether the line holds text, which the caller may then accept with
// ^M as if Return had been typed.
bool ledit_keys_ended(line_editor *editor);

// The bytes that bring the screen from (shown, shown_cursor) to (line, cursor).
// Clears bit 7 of every character of the line first.
std::string ledit_redisplay_text(line_editor *editor);

// Output hooks and their defaults. The bell queues byte 7 on the stream (it goes out
// with the next flush); the prompt is queued as text; the redisplay sends
// ledit_redisplay_text and flushes.
extern void (*ledit_ding)(line_editor *editor);
extern void (*ledit_show_prompt)(line_editor *editor);
extern void (*ledit_redisplay)(line_editor *editor);
void ledit_ding_default(line_editor *editor);
void ledit_show_prompt_default(line_editor *editor);
void ledit_redisplay_default(line_editor *editor);
