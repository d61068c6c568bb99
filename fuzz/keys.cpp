// Console keys as a terminal sends them: the key decoder turns the bytes into key
// events and the line editor takes each event's byte, starting a new line (the
// old one in the history) whenever one is accepted. The first byte of the input
// stands for "the terminal went quiet" wherever it comes again (a lone ESC ends,
// a sequence cut short is dropped).
#include <cstring>

#include "fuzz_support.h"
#include "iob_keys.h"
#include "ledit.h"

static line_editor editor;
static char line[LEDIT_MAX_LINE + 1];

static void edit(const io_key_event *events, int count)
{
    for (int i = 0; i < count; i++) {
        int key = io_key_byte(events[i]);
        if (key >= 0 && ledit_key(&editor, key) == 1) {
            line[0] = '\0';
            ledit_begin_line(&editor, "vek> ", line);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader input{data, size};
    uint8_t quiet = input.byte();
    ledit_init(&editor, fuzz_null_stream(), stdout);
    line[0] = '\0';
    ledit_begin_line(&editor, "vek> ", line);
    io_key_decoder decoder;
    io_key_event events[3];
    while (!input.done()) {
        uint8_t byte = input.byte();
        if (byte == quiet)
            edit(events, io_key_timeout(&decoder, events));
        else
            edit(events, io_key_feed(&decoder, byte, events));
    }
    edit(events, io_key_timeout(&decoder, events));
    ledit_redraw(&editor);
    return 0;
}
