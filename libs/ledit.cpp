/*
 * Implements the editor declared in ledit.h: ledit_key folds pending ESC, ESC [ and ^Q state into
 * each byte, applies it the repeat count of times through act or insert, and redisplays. Before
 * each key the line and cursor are copied into shown and shown_cursor, so ledit_redisplay_text
 * sends only the difference between the screen and the edited line. History is a ring of
 * LEDIT_HISTORY strings, with history_next the slot to fill next and browse the slot ^P and ^N
 * reached. ledit_begin_line must set the buffer before any ledit_key or ledit_keys_ended, which
 * assert it.
 */
#include "ledit.h"

#include <cctype>
#include <cstring>

#include "iob_wn.h"
#include "xmem.h"

// The three output hooks may be replaced by the caller; every screen update goes through them.
void (*ledit_ding)(line_editor *editor) = ledit_ding_default;
void (*ledit_show_prompt)(line_editor *editor) = ledit_show_prompt_default;
void (*ledit_redisplay)(line_editor *editor) = ledit_redisplay_default;

namespace {

// META is bit 7, ORed onto the key after ESC, so M-d arrives at act as 0xE4.
enum key_byte : int {
    CTRL_A = 0x01, CTRL_B = 0x02, CTRL_C = 0x03, CTRL_D = 0x04, CTRL_E = 0x05,
    CTRL_F = 0x06, CTRL_H = 0x08, CTRL_J = 0x0A, CTRL_K = 0x0B, CTRL_M = 0x0D,
    CTRL_N = 0x0E, CTRL_P = 0x10, CTRL_Q = 0x11, CTRL_U = 0x15, ESC = 0x1B,
    DEL = 0x7F, META = 0x80,
};

// done: the key acted; bell: it could not, which rings and stops its repeats; interrupted: ^C
// emptied the line; accepted: the line is finished.
enum class outcome { done, bell, interrupted, accepted };

} // namespace

// A character shows as itself, or as ^ and a letter when its low seven bits are a
// control code.
static int ledit_display_width(unsigned char c)
{
    // Bit 7 is ignored, so 0x01 and 0x81 both show as two columns ("^A").
    return (c & 0x7F) < 32 ? 2 : 1;
}

static void ledit_echo_char(std::string &out, unsigned char c)
{
    if ((c & 0x7F) < 32) {
        out += '^';
        // A control code shows as ^ and the letter 64 places above it: 0x01 gives "^A", 0x1B gives
        // "^[".
        out += (char)((c & 0x7F) + 64);
    } else {
        out += (char)(c & 0x7F);
    }
}

static int width_from(const char *text, int from)
{
    int width = 0;
    for (const char *c = text + from; *c; c++)
        width += ledit_display_width(*c);
    return width;
}

// Moves the screen cursor from column position `from` to `to` of a text that the
// screen already shows correctly up to max(from, to).
static void move_cursor(std::string &out, const char *shown, const char *line, int from, int to)
{
    // Moving right re-echoes the line's characters; moving left sends as many backspaces as the
    // shown characters are wide. From 5 to 2 over shown "ab^Acd" that is the widths of
    // shown[2..4].
    for (int j = from; j < to; j++)
        ledit_echo_char(out, line[j]);
    for (int j = to; j < from; j++)
        out.append(ledit_display_width(shown[j]), '\b');
}

static void clear_bit_7(char *text)
{
    for (char *c = text; *c; c++)
        *c = (char)(*c & 0x7F);
}

// Finds the common prefix p of line and shown. If both end there, only the cursor moves; otherwise
// the screen cursor goes to p, the line's tail is rewritten, leftover shown columns are blanked,
// and the cursor is backed up to its place.
std::string ledit_redisplay_text(line_editor *ed)
{
    char *line = ed->line;
    clear_bit_7(line);
    const char *shown = ed->shown;
    int p = 0;
    while (line[p] == shown[p] && line[p] != 0)
        p++;
    std::string out;
    if (line[p] == shown[p]) {
        move_cursor(out, shown, line, ed->shown_cursor, ed->cursor);
        return out;
    }
    move_cursor(out, shown, line, ed->shown_cursor, p);
    for (int j = p; line[j]; j++)
        ledit_echo_char(out, line[j]);
    // Shown "abcd" and line "ab" after two deletions give p = 2 and beyond = 2: two spaces erase
    // "cd" and two backspaces return.
    int beyond = width_from(shown, p) - width_from(line, p);
    if (beyond > 0) {
        out.append(beyond, ' ');
        out.append(beyond, '\b');
    }
    // The tail leaves the screen cursor at the end of the line; backing up the width from cursor
    // to the end puts it on the cursor.
    out.append(width_from(line, ed->cursor), '\b');
    return out;
}

void ledit_ding_default(line_editor *ed)
{
    io_putchar(7, ed->stream);
}

void ledit_show_prompt_default(line_editor *ed)
{
    io_printf(ed->stream, "%s", ed->prompt.c_str());
}

void ledit_redisplay_default(line_editor *ed)
{
    std::string bytes = ledit_redisplay_text(ed);
    io_write_buffered(ed->stream, bytes.data(), (int)bytes.size());
    io_flush(ed->stream);
}

int ledit_init(line_editor *ed, io_stream *stream, FILE *out_file)
{
    *ed = line_editor{};
    ed->stream = stream;
    ed->out_file = out_file;
    return 0;
}

void ledit_begin_line(line_editor *ed, const char *prompt, char *buffer)
{
    ed->prompt = prompt;
    ed->line = buffer;
    // browse starts at history_next, so the first ^P reaches older(history_next), the newest
    // entry.
    ed->browse = ed->history_next;
    ledit_show_prompt(ed);
    // The prompt was just written, so the screen shows none of the line and the redisplay writes
    // the whole buffer.
    ed->shown[0] = 0;
    ed->shown_cursor = 0;
    // Cleaned first, so that a byte 0x80 (which the display turns into the
    // terminator) cannot leave the cursor past the end of the line.
    buffer[strnlen(buffer, LEDIT_MAX_LINE)] = 0;
    clear_bit_7(buffer);
    ed->cursor = (int)strlen(buffer);
    ledit_redisplay(ed);
    ed->repeat = 1;
    ed->meta_pending = ed->ansi_pending = ed->quote_pending = 0;
    ed->overflowed = 0;
}

void ledit_redraw(line_editor *ed)
{
    ledit_show_prompt(ed);
    ed->shown[0] = 0;
    ed->shown_cursor = 0;
    ledit_redisplay(ed);
}

static int line_length(const line_editor *ed)
{
    return (int)strlen(ed->line);
}

// A history line replaces the whole line, and with it whatever a full line lost.
static void set_line(line_editor *ed, const std::string &text)
{
    // The terminator is copied too; history entries come only from accepted lines, which insert
    // and ledit_begin_line keep within LEDIT_MAX_LINE characters.
    memcpy(ed->line, text.c_str(), text.size() + 1);
    ed->cursor = (int)text.size();
    ed->overflowed = 0;
}

static int older(int slot)
{
    // With 50 slots, older(0) is 49 and newer(49) is 0.
    return (slot + LEDIT_HISTORY - 1) % LEDIT_HISTORY;
}

static int newer(int slot)
{
    return (slot + 1) % LEDIT_HISTORY;
}

static outcome browse_to(line_editor *ed, int slot)
{
    if (ed->history[slot].empty())
        return outcome::bell;
    ed->browse = slot;
    set_line(ed, ed->history[slot]);
    return outcome::done;
}

static outcome insert(line_editor *ed, int key)
{
    // Only bytes 0x20 to 0x7F are inserted, so an unbound meta key or a quoted control byte rings
    // the bell.
    if (key < 0x20 || key > 0x7F)
        return outcome::bell;
    int length = line_length(ed);
    if (length >= LEDIT_MAX_LINE) {
        ed->overflowed = 1;
        return outcome::bell;
    }
    char *at = ed->line + ed->cursor;
    // Shifts the text from the cursor on, terminator included, one byte right to make room.
    memmove(at + 1, at, length - ed->cursor + 1);
    *at = (char)key;
    ed->cursor++;
    return outcome::done;
}

static void remove_range(line_editor *ed, int from, int to)
{
    // Moves the text from `to` on, terminator included, down to `from`; the cursor is left to the
    // caller.
    memmove(ed->line + from, ed->line + to, line_length(ed) - to + 1);
}

static bool is_word_char(char c)
{
    return isalnum((unsigned char)c);
}

static outcome delete_next_word(line_editor *ed)
{
    const char *line = ed->line;
    int end = ed->cursor;
    // Skips separators first, then the word: at cursor 0 in "  foo bar" this deletes "  foo".
    while (line[end] && !is_word_char(line[end]))
        end++;
    while (line[end] && is_word_char(line[end]))
        end++;
    remove_range(ed, ed->cursor, end);
    return outcome::done;
}

static outcome delete_previous_word(line_editor *ed)
{
    const char *line = ed->line;
    int start = ed->cursor;
    while (start > 0 && !is_word_char(line[start - 1]))
        start--;
    while (start > 0 && is_word_char(line[start - 1]))
        start--;
    remove_range(ed, start, ed->cursor);
    ed->cursor = start;
    return outcome::done;
}

// "!text" then a space: the newest entry that begins with text replaces the line.
// The slot that the next accepted line goes into is never searched.
static bool search_history(line_editor *ed)
{
    const char *wanted = ed->line + 1;
    // space_searches has made sure the cursor is at the line's end, so wanted is everything after
    // the '!'.
    size_t wanted_length = ed->cursor - 1;
    // Walks from the newest entry towards older ones, stopping at the first empty slot or after a
    // full turn of the ring.
    for (int j = older(ed->history_next); j != ed->history_next && !ed->history[j].empty();
         j = older(j)) {
        // A prefix compare: "!ma" matches "make all".
        if (ed->history[j].compare(0, wanted_length, wanted, wanted_length) == 0) {
            ed->browse = j;
            set_line(ed, ed->history[j]);
            return true;
        }
    }
    return false;
}

static bool space_searches(const line_editor *ed)
{
    return ed->cursor > 0 && ed->line[0] == '!' && ed->cursor == line_length(ed) &&
           strchr(ed->line, ' ') == nullptr;
}

static outcome accept(line_editor *ed)
{
    ed->cursor = line_length(ed);
    ledit_redisplay(ed);
    // Empty lines and cut lines are not stored; a line equal to an earlier one is stored again.
    if (ed->line[0] != 0 && !ed->overflowed) {
        ed->history[ed->history_next] = ed->line;
        ed->history_next = newer(ed->history_next);
    }
    return outcome::accepted;
}

static outcome act(line_editor *ed, int key)
{
    char *line = ed->line;
    int length = line_length(ed);
    switch (key) {
    case CTRL_A:
        ed->cursor = 0;
        return outcome::done;
    case CTRL_B:
        if (ed->cursor == 0)
            return outcome::bell;
        ed->cursor--;
        return outcome::done;
    case CTRL_C:
        line[0] = 0;
        ed->cursor = 0;
        ed->overflowed = 0;
        return outcome::interrupted;
    case CTRL_D:
        if (ed->cursor == length)
            return outcome::bell;
        remove_range(ed, ed->cursor, ed->cursor + 1);
        return outcome::done;
    case CTRL_E:
        ed->cursor = length;
        return outcome::done;
    case CTRL_F:
        if (ed->cursor == length)
            return outcome::bell;
        ed->cursor++;
        return outcome::done;
    case CTRL_H:
    case DEL:
        if (ed->cursor == 0)
            return outcome::bell;
        remove_range(ed, ed->cursor - 1, ed->cursor);
        ed->cursor--;
        return outcome::done;
    case CTRL_J:
    case CTRL_M:
        return accept(ed);
    case CTRL_K:
        // ^K cuts at the cursor but leaves overflowed set, since the lost text stays lost.
        line[ed->cursor] = 0;
        return outcome::done;
    case CTRL_N:
        // An empty slot rings the bell and browse stays where it was.
        return browse_to(ed, newer(ed->browse));
    case CTRL_P:
        return browse_to(ed, older(ed->browse));
    case META | 'd':
    case META | 'D':
        return delete_next_word(ed);
    case META | CTRL_H:
    case META | DEL:
        return delete_previous_word(ed);
    case '!':
        // A second '!' right after a lone "!" recalls older(browse), which is the newest entry
        // while browse is still at history_next.
        if (strcmp(line, "!") == 0 && ed->cursor == 1)
            return browse_to(ed, older(ed->browse));
        return insert(ed, key);
    case ' ':
        // When no entry matches, the space is inserted as usual.
        if (space_searches(ed) && search_history(ed))
            return outcome::done;
        return insert(ed, key);
    default:
        return insert(ed, key);
    }
}

// ^U, ESC, ^Q and M-[ only prepare the next key; they keep the repeat count and
// the pending flags.
static bool prepare(line_editor *ed, int key)
{
    switch (key) {
    case CTRL_U:
        // Each ^U multiplies the count by 4: 1, 4, 16, 64, then 256 at most.
        ed->repeat = ed->repeat * 4 > 256 ? 256 : ed->repeat * 4;
        return true;
    case ESC:
        ed->meta_pending = 1;
        return true;
    case CTRL_Q:
        ed->quote_pending = 1;
        return true;
    case META | '[':
        ed->ansi_pending = 1;
        return true;
    default:
        return false;
    }
}

static int arrow(int key)
{
    switch (key) {
    case 'A':
        return CTRL_P;
    case 'B':
        return CTRL_N;
    case 'C':
        return CTRL_F;
    case 'D':
        return CTRL_B;
    default:
        return key;
    }
}

int ledit_key(line_editor *ed, int key)
{
    VEK_ASSERT(ed->line != nullptr);
    key &= 0xFF;
    if (ed->meta_pending) {
        // Meta is applied before the arrow check: ESC sets meta_pending, '[' then arrives as META
        // | '[' and sets ansi_pending, and the next 'A' becomes ^P.
        key |= META;
        ed->meta_pending = 0;
    }
    if (ed->ansi_pending) {
        key = arrow(key);
        ed->ansi_pending = 0;
    }
    // Snapshot of what the screen shows, taken before the key edits the line.
    memcpy(ed->shown, ed->line, line_length(ed) + 1);
    ed->shown_cursor = ed->cursor;
    // A quoted key skips prepare and act and goes straight to insert.
    bool quoted = ed->quote_pending;
    if (quoted || !prepare(ed, key)) {
        bool interrupted = false;
        for (int i = 0; i < ed->repeat; i++) {
            outcome result = quoted ? insert(ed, key) : act(ed, key);
            // Returns without resetting repeat or the pending flags; ledit_begin_line resets them
            // for the next line.
            if (result == outcome::accepted)
                return 1;
            if (result == outcome::interrupted)
                interrupted = true;
            // A bell stops the remaining repeats: ^U ^B at cursor 2 moves left twice, then rings.
            if (result == outcome::bell) {
                ledit_ding(ed);
                break;
            }
        }
        ed->repeat = 1;
        ed->meta_pending = ed->ansi_pending = ed->quote_pending = 0;
        ledit_redisplay(ed);
        return interrupted ? -1 : 0;
    }
    // A prefix key changes nothing, but the redisplay still runs and flushes.
    ledit_redisplay(ed);
    return 0;
}

bool ledit_keys_ended(line_editor *ed)
{
    VEK_ASSERT(ed->line != nullptr);
    // Forgets any prefix typed last, so it cannot act on keys of a later line.
    ed->repeat = 1;
    ed->meta_pending = ed->ansi_pending = ed->quote_pending = 0;
    return ed->line[0] != 0;
}
