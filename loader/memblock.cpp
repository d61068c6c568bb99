#include "memblock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board_mem.h"
#include "iob_wn.h"
#include "notice.h"
#include "rpc.h"
#include "step_words.h"

namespace {

// The printed texts; those shorter than eight characters end in a tab so that the
// columns of the printed map line up. Each table is closed by a null entry.
const char *const mem_block_type_text[] = {
    "Unused\t", "Memory Map", "Vector Table", "Code\t",    "Data\t",     "Data Inits",
    "Stacks\t", "Heap\t",     "Executable",   "Backup\t",  "ROM Backup", nullptr,
};
const char *const mem_block_device_text[] = {
    "None\t", "New\t", "RAM\t", "ROM\t", "IO\t", "EEPROM\t", nullptr,
};

constexpr uint32_t ANY_WORD = (uint32_t)MB_ANY;

bool is_program(int32_t type)
{
    return type == MB_EXECUTABLE || type == MB_BACKUP || type == MB_ROM_BACKUP;
}

void run_and_free(continuation *c)
{
    if (c == nullptr)
        return;
    call_continuation(c);
    continuation_free(c);
}

// Numbers the operations, so that a step of a replaced one does nothing.
intptr_t operation_count = 0;

void (*stop_hook)() = nullptr;

// An operation stopped on the board's refusal or a map it cannot know, after its
// message: the command whose step it was is over.
void operation_stopped()
{
    if (stop_hook)
        stop_hook();
    rpc_show_prompt();
}

// A number of the text form: "%x" conversion of the word, MB_ANY when none.
uint32_t parse_hex_word(const std::string &word)
{
    const char *begin = word.c_str();
    char *end;
    unsigned long value = strtoul(begin, &end, 16);
    return end == begin ? ANY_WORD : (uint32_t)value;
}

std::string table_text(const char *const *table, int count, int32_t value, const char *what)
{
    if (value >= 0 && value < count)
        return table[value];
    std::string text = std::string(what) + " " + std::to_string(value);
    return text.size() < 8 ? text + "\t" : text;
}

// --- Records and text ---

void mem_block_clear(mem_block *record)
{
    *record = mem_block{};
}

// The template of every block that touches start .. start + size - 1.
void mem_block_from_range(uint32_t start, uint32_t size, mem_block *record)
{
    mem_block_clear(record);
    record->start = start;
    record->size = size;
}

// "%lx" of the value; an empty text for MB_ANY.
std::string mem_block_format_hex(uint32_t value)
{
    if (value == ANY_WORD)
        return "";
    char text[16];
    snprintf(text, sizeof text, "%x", (unsigned)value);
    return text;
}

// The words of a reply between ":" runs: id, type, device, name, start and size.
int mem_block_parse_fields(const char *reply, int32_t *id, int32_t *type, int32_t *device,
                           std::string *name, uint32_t *start, uint32_t *size)
{
    std::vector<std::string> words;
    for (const char *p = reply; *p;) {
        size_t n = strcspn(p, ":");
        if (n > 0)
            words.emplace_back(p, n);
        p += n;
        p += strspn(p, ":");
    }
    auto number = [&words](size_t i) { return i < words.size() ? parse_hex_word(words[i]) : ANY_WORD; };
    *id = (int32_t)number(0);
    *type = (int32_t)number(1);
    *device = (int32_t)number(2);
    if (name != nullptr && words.size() > 3)
        *name = words[3];
    *start = number(4);
    *size = number(5);
    return 1;
}

// --- The walk ---

struct walk_state {
    mem_block pattern;
    bool programs_only = false; // a walk by name
    int32_t last_id = MB_ANY;   // the block last reported
    mem_block_list *result = nullptr;
    continuation *then = nullptr;
    intptr_t operation = 0;
};
walk_state walk;

// What a walk by name may list: a complete program block that equals every field
// the template gives.
bool walk_keeps(const mem_block &found)
{
    const mem_block &p = walk.pattern;
    if (!walk.programs_only)
        return true;
    return mem_block_is_complete(found) && is_program(found.type) &&
           (p.type == MB_ANY || found.type == p.type) &&
           (p.device == MB_ANY || found.device == p.device) &&
           (p.name.empty() || found.name == p.name);
}

void walk_finish()
{
    continuation *then = walk.then;
    walk.then = nullptr;
    run_and_free(then);
}

// A walk that cannot be finished ends the operation that needed it, after its
// message, with the prompt: what the map holds is not known, so nothing may be
// unloaded or written after it.
void walk_stop()
{
    continuation_drop(&walk.then);
    operation_stopped();
}

void walk_step(const char *reply);

// Reply to "wmb:".
void mem_block_query_step(const intptr_t *args)
{
    reply_words words = reply_of(args);
    if (words.operation == walk.operation)
        walk_step(words.reply);
}

// Without a reply the walk asks from the beginning; each reply lists its block
// and asks for the one after it.
void walk_step(const char *reply)
{
    if (reply != nullptr) {
        if (reply[0] == 'E') {
            walk_finish();
            return;
        }
        mem_block found;
        mem_block_parse(reply, &found);
        if (found.id == MB_ANY) {
            // Asking after no number would start the walk over.
            rpc_say(nullptr,
                    "Memory map walk stopped: the board's reply \"%s\" is no memory map "
                    "record\n",
                    reply);
            walk_stop();
            return;
        }
        if (found.id <= walk.last_id) {
            // Asking again after that number could go on for ever.
            rpc_say(nullptr,
                    "Memory map walk stopped: block numbers do not increase (\"%s\" after "
                    "block %d)\n",
                    reply, (int)walk.last_id);
            walk_stop();
            return;
        }
        walk.last_id = found.id;
        if (walk_keeps(found))
            mem_block_list_add(walk.result, found);
    }
    mem_block next = walk.pattern;
    next.id = walk.last_id;
    std::string text;
    mem_block_format_query(next, &text);
    rpc_enqueue(0, text.c_str(), make_continuation(mem_block_query_step, 2, 0, walk.operation),
                0);
}

// Walks into result, which is not cleared (the walks over ranges share one).
void start_walk(const mem_block &pattern, bool programs_only, mem_block_list *result,
                continuation *then)
{
    continuation_drop(&walk.then);
    walk.pattern = pattern;
    walk.programs_only = programs_only;
    walk.last_id = MB_ANY;
    walk.result = result;
    walk.then = then;
    walk.operation = ++operation_count;
    rpc_unblock();
    walk_step(nullptr);
}

// --- Walks over ranges ---

struct range {
    uint32_t start, size;
};

struct ranges_state {
    std::vector<range> ranges;
    mem_block_list *result = nullptr;
    continuation *then = nullptr;
    intptr_t operation = 0;
};
ranges_state by_ranges;

void mem_block_query_ranges_step(const intptr_t *args);

void ranges_walk(size_t index)
{
    if (index == by_ranges.ranges.size()) {
        continuation *then = by_ranges.then;
        by_ranges.then = nullptr;
        run_and_free(then);
        return;
    }
    mem_block pattern;
    mem_block_from_range(by_ranges.ranges[index].start, by_ranges.ranges[index].size, &pattern);
    start_walk(pattern, false, by_ranges.result,
               make_continuation(mem_block_query_ranges_step, 2, by_ranges.operation, index + 1));
}

// End of one range's walk; its index is the next range's.
void mem_block_query_ranges_step(const intptr_t *args)
{
    index_words words = index_of(args);
    if (words.operation == by_ranges.operation)
        ranges_walk(words.index);
}

// --- Unloading a list ---

// One "U:" at a time, each sent when the one before is answered (requests queued
// back to back would go out only at the resend interval).
struct unload_state {
    mem_block_list blocks;
    size_t next = 0;
    continuation *then = nullptr;
    intptr_t operation = 0;
};
unload_state unloading;

void unload_reply(const intptr_t *args);

void unload_next_block()
{
    if (unloading.next == unloading.blocks.size()) {
        mem_block_list_free(&unloading.blocks);
        continuation *then = unloading.then;
        unloading.then = nullptr;
        run_and_free(then);
        return;
    }
    mem_block what = unloading.blocks[unloading.next++];
    what.id = MB_ANY;
    std::string text;
    mem_block_format_unload(what, &text);
    rpc_enqueue(0, text.c_str(), make_continuation(unload_reply, 2, 0, unloading.operation), 0);
}

// Reply to "U:".
void unload_reply(const intptr_t *args)
{
    auto [reply, operation] = reply_of(args);
    if (operation != unloading.operation)
        return;
    if (reply[0] == 'E') {
        const mem_block &b = unloading.blocks[unloading.next - 1];
        rpc_say(nullptr, "\nThe board did not unload %s at 0x%X (%s)\n", b.name.c_str(),
                (unsigned)b.start, reply);
        continuation_drop(&unloading.then);
        mem_block_list_free(&unloading.blocks);
        operation_stopped();
        return;
    }
    unload_next_block();
}

// --- Walks and unloads by names ---

struct by_names_state {
    std::vector<std::string> names;
    int32_t device = MB_ANY;
    mem_block_list one;               // what the walk for one name found
    mem_block_list *found = nullptr;  // what the walks found, the caller's
    continuation *then = nullptr;
    intptr_t operation = 0;
};
by_names_state by_names;

// An unload by names: the blocks its walks found, unloaded once all are known.
struct named_unload_state {
    mem_block_list found;
    continuation *then = nullptr;
    intptr_t operation = 0;
};
named_unload_state named_unload;

void by_names_found(const intptr_t *args);

// Walks for the name at the index.
void by_names_walk(const intptr_t *args)
{
    auto [operation, index] = index_of(args);
    if (operation != by_names.operation)
        return;
    if (index == by_names.names.size()) {
        continuation *then = by_names.then;
        by_names.then = nullptr;
        run_and_free(then);
        return;
    }
    mem_block_query_by_name(by_names.names[index].c_str(), MB_ANY, by_names.device,
                            &by_names.one,
                            make_continuation(by_names_found, 2, by_names.operation, index));
}

// The walk for the name at the index is done.
void by_names_found(const intptr_t *args)
{
    auto [operation, index] = index_of(args);
    if (operation != by_names.operation)
        return;
    by_names.found->insert(by_names.found->end(), by_names.one.begin(), by_names.one.end());
    mem_block_list_free(&by_names.one);
    const intptr_t next[] = {operation, (intptr_t)index + 1};
    by_names_walk(next);
}

// The walks are done: (operation).
void named_unload_walked(const intptr_t *args)
{
    if (step_of(args).operation != named_unload.operation)
        return;
    continuation *then = named_unload.then;
    named_unload.then = nullptr;
    mem_block_list_unload(named_unload.found, then); // copies the list
    mem_block_list_free(&named_unload.found);
}

// --- Downloads ---

// The closing "D" waits for the board to take the opening one, so that a refused
// download sends nothing more.
struct download_state {
    io_stream *out = nullptr;
    std::string name;
    uint32_t start = 0, span = 0;
    const load_block_list *blocks = nullptr;
    continuation *then = nullptr;
    intptr_t operation = 0;
    int write = 0; // the memory writer's operation of the block being written
    // From the opening "D" on until the board has closed the download: the board
    // may hold a block that claims the program, which a download that does not
    // finish must take off.
    bool open = false;
    bool behind = false; // it has run behind the prompt, and does so to its end
};
download_state downloading;

// Whether the download runs behind the prompt (Ctrl-X gave it back): its
// announcements and progress are then left out.
bool download_behind()
{
    return download_runs_behind(downloading.write, &downloading.behind);
}

// Step: the announcement of a block on out.
struct announce_words {
    io_stream *out;
    const char *kind; // the block's kind text
    uint32_t first, last;
};
void announce_block(const intptr_t *args)
{
    announce_words words = {(io_stream *)args[0], (const char *)args[1], (uint32_t)args[2],
                            (uint32_t)args[3]};
    if (!download_behind())
        io_printf(words.out, "Downloading %s (0x%x-0x%x)", words.kind, (unsigned)words.first,
                  (unsigned)words.last);
}

// Reply to the closing "D".
void download_closed(const intptr_t *args)
{
    auto [reply, operation] = reply_of(args);
    if (operation != downloading.operation)
        return;
    continuation *then = downloading.then;
    downloading.then = nullptr;
    if (reply[0] == 'E') {
        continuation_free(then);
        rpc_say(downloading.out, "\nThe board did not close the download of %s (%s)\n",
                downloading.name.c_str(), reply);
        operation_stopped();
        return;
    }
    downloading.open = false;
    run_and_free(then);
}

// The memory writer has said that the board refused a write of the download and
// dropped the rest of it (this download's next steps too); it brings the prompt.
void download_write_refused()
{
    continuation_drop(&downloading.then);
    if (stop_hook)
        stop_hook();
}

// --- Blocks that cut-off downloads left ---

// The block of a download that will not finish, until the board has answered the
// forced "U:" that takes it off. A flush of the queue (Ctrl-C, the board's
// "RESET") drops the request unanswered, so every reset queues it again: a board
// that was silent (powered off, its line pulled) hears it once it is back.
struct take_off {
    intptr_t number; // names the replies of this take-off
    std::string name;
    uint32_t start;
    std::string text; // the "U:" request
};
std::vector<take_off> take_offs;
intptr_t take_off_count = 0;

void take_off_answered(const intptr_t *args);

bool take_off_queued(const take_off &t)
{
    for (const rpc_request *r = rpc_queue_first(); r != nullptr; r = r->next)
        if (r->has_text && r->text == t.text)
            return true;
    return false;
}

void queue_take_off(const take_off &t)
{
    rpc_enqueue(0, t.text.c_str(), make_continuation(take_off_answered, 2, 0, t.number), 1);
}

// After every reset, once the queue is flushed: the take-offs not yet answered go
// again, each once.
void take_offs_after_reset(int)
{
    for (const take_off &t : take_offs)
        if (!take_off_queued(t))
            queue_take_off(t);
}

// The reply to a take-off's "U:": E04, no such block (the board never opened it,
// or a restart forgot it), is no failure. A second answer (to a copy the board
// heard before a reset dropped it) finds its take-off done already.
void take_off_answered(const intptr_t *args)
{
    auto [reply, number] = reply_of(args);
    auto it = std::find_if(take_offs.begin(), take_offs.end(),
                           [number](const take_off &t) { return t.number == number; });
    if (it == take_offs.end())
        return;
    take_off t = *it;
    take_offs.erase(it);
    if (reply[0] == 'E' && strncmp(reply, "E04", 3) != 0)
        notice_console(rpc_console(), "The board did not take off the block of %s at 0x%X (%s)\n",
                       t.name.c_str(), (unsigned)t.start, reply);
    else
        notice_console(rpc_console(), "The block of %s is off the board: %s is not loaded\n",
                       t.name.c_str(), t.name.c_str());
}

// Writes the next block with bytes, each once the one before is written, so that
// a write the board refuses (the memory writer drops the rest of it, this step
// included) ends the download there; after the last, the closing "D". Step: the
// index of the block to look at first.
void download_next_block(const intptr_t *args)
{
    auto [operation, i] = index_of(args);
    if (operation != downloading.operation)
        return;
    io_stream *out = downloading.out;
    const load_block_list &blocks = *downloading.blocks;
    while (i < blocks.size() && blocks[i].data.empty())
        i++;
    if (i == blocks.size()) {
        rpc_enqueue(0, "D", make_continuation(download_closed, 2, 0, downloading.operation), 0);
        return;
    }
    const load_block &b = blocks[i];
    if (download_behind()) {
        out = nullptr; // no progress
    } else {
        rpc_enqueue_continuation(
            make_continuation(announce_block, -4, out, b.name, b.start, b.start + b.size - 1));
        rpc_enqueue_continuation(download_flush_step(out));
    }
    downloading.write =
        download_write_memory(out, b.start, b.size, b.data.data(),
                              make_continuation(download_next_block, 2, downloading.operation, i + 1),
                              download_write_refused);
}

// Reply to the opening "D".
void download_opened(const intptr_t *args)
{
    auto [reply, operation] = reply_of(args);
    if (operation != downloading.operation)
        return;
    if (reply[0] == 'E') {
        downloading.open = false;
        continuation_drop(&downloading.then);
        rpc_say(downloading.out, "\nThe board refused the download of %s (%s)\n",
                downloading.name.c_str(), reply);
        operation_stopped();
        return;
    }
    const intptr_t first[] = {downloading.operation, 0};
    download_next_block(first);
}

} // namespace

// --- Records and text ---

void mem_block_format_fields(const mem_block &record, std::string *text)
{
    *text += mem_block_format_hex((uint32_t)record.id) + ":";
    *text += mem_block_format_hex((uint32_t)record.type) + ":";
    *text += mem_block_format_hex((uint32_t)record.device) + ":";
    *text += record.name + ":";
    *text += mem_block_format_hex(record.start) + ":";
    *text += mem_block_format_hex(record.size) + ":";
}

void mem_block_format_query(const mem_block &record, std::string *text)
{
    *text += "wmb:";
    mem_block_format_fields(record, text);
}

void mem_block_format_unload(const mem_block &record, std::string *text)
{
    *text += "U:";
    mem_block_format_fields(record, text);
}

int mem_block_parse(const char *reply, mem_block *record)
{
    mem_block_clear(record);
    return mem_block_parse_fields(reply, &record->id, &record->type, &record->device,
                                  &record->name, &record->start, &record->size);
}

bool mem_block_is_record(const mem_block &record)
{
    return record.id != MB_ANY && record.type != MB_ANY && record.device != MB_ANY &&
           record.start != ANY_WORD && record.size != ANY_WORD && !record.name.empty();
}

bool mem_block_is_complete(const mem_block &record)
{
    return mem_block_is_record(record) && record.name.size() <= MEM_BLOCK_NAME_MAX;
}

bool mem_block_name_ok(const char *name)
{
    size_t n = strlen(name);
    return n > 0 && n <= MEM_BLOCK_NAME_MAX && strpbrk(name, ":$#\xFE") == nullptr;
}

// --- Lists ---

int mem_block_list_add(mem_block_list *list, const mem_block &record)
{
    for (const mem_block &listed : *list)
        if (listed.start == record.start)
            return 0;
    list->push_back(record);
    return 1;
}

void mem_block_list_free(mem_block_list *list)
{
    mem_block_list().swap(*list);
}

void mem_block_list_print(io_stream *out, const mem_block_list &list)
{
    if (list.empty()) {
        io_puts(out, "None\n");
    } else {
        io_puts(out, "Start\tEnd\tSize\tType\t\tName\t\tDevice\n");
        for (const mem_block &b : list)
            io_printf(out, "%06x\t%06x\t%06x\t%s\t%-15s\t%s\n", (unsigned)b.start,
                      (unsigned)(b.start + b.size - 1), (unsigned)b.size,
                      table_text(mem_block_type_text, MB_TYPES, b.type, "Type").c_str(),
                      b.name.c_str(),
                      table_text(mem_block_device_text, MB_DEVICES, b.device, "Device").c_str());
    }
    io_flush(out);
}

int mem_block_list_conflicts(const char *name, const mem_block_list &overlaps,
                             mem_block_list *conflicts)
{
    conflicts->clear();
    int result = 1;
    for (const mem_block &b : overlaps) {
        if (b.type == MB_UNUSED)
            continue;
        if (is_program(b.type)) {
            // The older copies the load unloads by name; any other program is in the way.
            if (mem_block_is_complete(b) && b.name == name)
                continue;
            conflicts->push_back(b);
            if (result != -1)
                result = 0;
        } else {
            conflicts->push_back(b);
            result = -1;
        }
    }
    return result;
}

// --- Board operations ---

void mem_block_query_by_name(const char *name, int32_t type, int32_t device,
                             mem_block_list *result, continuation *then)
{
    result->clear();
    if (name[0] != '\0' && !mem_block_name_ok(name)) {
        continuation_free(then);
        rpc_say(nullptr, "The name \"%s\" cannot be looked up in the memory map\n", name);
        rpc_show_prompt();
        return;
    }
    mem_block pattern;
    pattern.name = name;
    pattern.type = type;
    pattern.device = device;
    start_walk(pattern, true, result, then);
}

void mem_block_query_free(int32_t device, uint32_t size, mem_block_list *result,
                          continuation *then)
{
    result->clear();
    mem_block pattern;
    pattern.type = MB_UNUSED;
    pattern.device = device;
    pattern.size = size;
    start_walk(pattern, false, result, then);
}

void mem_block_query_ranges(const load_block_list &ranges, mem_block_list *result,
                            continuation *then)
{
    continuation_drop(&by_ranges.then);
    by_ranges.ranges.clear();
    for (const load_block &b : ranges)
        by_ranges.ranges.push_back({b.start, b.size});
    by_ranges.result = result;
    by_ranges.then = then;
    by_ranges.operation = ++operation_count;
    result->clear();
    rpc_unblock();
    ranges_walk(0);
}

int mem_block_list_unload(const mem_block_list &list, continuation *then)
{
    if (list.empty()) {
        run_and_free(then);
        return 0;
    }
    continuation_drop(&unloading.then);
    unloading.blocks.clear();
    for (const mem_block &b : list)
        if (mem_block_is_complete(b))
            unloading.blocks.push_back(b);
    unloading.next = 0;
    unloading.then = then;
    unloading.operation = ++operation_count;
    unload_next_block();
    return 1;
}

void mem_block_query_by_names(const mem_block_list &names, int32_t device,
                              mem_block_list *result, continuation *then)
{
    continuation_drop(&by_names.then);
    by_names.names.clear();
    result->clear();
    // A record without every field, an empty name above all (which would ask for
    // every program), names nothing; a name is walked for once.
    for (const mem_block &b : names)
        if (mem_block_is_complete(b) && mem_block_name_ok(b.name.c_str()) &&
            std::find(by_names.names.begin(), by_names.names.end(), b.name) ==
                by_names.names.end())
            by_names.names.push_back(b.name);
    by_names.device = device;
    by_names.found = result;
    by_names.then = then;
    by_names.operation = ++operation_count;
    const intptr_t first[] = {by_names.operation, 0};
    by_names_walk(first);
}

void mem_block_unload_by_names(const mem_block_list &names, int32_t device, continuation *then)
{
    continuation_drop(&named_unload.then);
    named_unload.then = then;
    named_unload.operation = ++operation_count;
    mem_block_query_by_names(names, device, &named_unload.found,
                             make_continuation(named_unload_walked, 1, named_unload.operation));
}

void mem_block_attach_stop(void (*stopped)())
{
    stop_hook = stopped;
}

bool load_blocks_download_behind_prompt()
{
    return download_behind();
}

bool load_blocks_download_cut_off(bool block_gone)
{
    bool open = downloading.open;
    downloading.open = false;
    downloading.operation = ++operation_count; // its steps still queued do nothing
    rpc_drop_operation(downloading.write);      // and the rest of its write is not sent
    downloading.write = 0;
    continuation_drop(&downloading.then);
    downloading.blocks = nullptr;
    if (!open || block_gone)
        return false;
    mem_block block;
    block.type = MB_EXECUTABLE;
    block.name = downloading.name;
    block.start = downloading.start;
    block.size = downloading.span;
    take_off t{++take_off_count, downloading.name, downloading.start, {}};
    mem_block_format_unload(block, &t.text);
    take_offs.push_back(t);
    queue_take_off(t);
    return true;
}

int load_blocks_download(io_stream *out, const char *name, const load_block_list &blocks,
                         continuation *then)
{
    uint32_t start, span;
    if (!load_blocks_span(blocks, &start, &span) || !mem_block_name_ok(name)) {
        continuation_free(then);
        if (blocks.empty())
            rpc_say(out, "Nothing to download for %s\n", name);
        else
            rpc_say(out, "A program cannot be downloaded under the name \"%s\"\n", name);
        rpc_show_prompt();
        return 0;
    }
    continuation_drop(&downloading.then);
    downloading.out = out;
    downloading.name = name;
    downloading.start = start;
    downloading.span = span;
    downloading.blocks = &blocks;
    downloading.then = then;
    downloading.operation = ++operation_count;
    downloading.open = true;
    downloading.write = 0;
    downloading.behind = false;
    // Registered here, not while a reset calls its listeners.
    rpc_listen_reset(take_offs_after_reset);
    char text[32];
    snprintf(text, sizeof text, "D%X,%X:", (unsigned)start, (unsigned)span);
    rpc_enqueue(0, (text + downloading.name).c_str(),
                make_continuation(download_opened, 2, 0, downloading.operation), 0);
    return 1;
}
