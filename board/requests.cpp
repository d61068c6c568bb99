#include "requests.h"

#include <functional>
#include <span>
#include <vector>

#include "board_memory.h"
#include "board_text.h"
#include "bootstrap.h"
#include "builtins.h"
#include "event_loop.h"
#include "faults.h"
#include "memory_map.h"
#include "processes.h"
#include "reply_cache.h"
#include "request_log.h"
#include "transmit.h"

static std::string kernel_name = "simkernel";
static std::vector<frame_request> held;
static std::vector<int> park_timers;
static bool completing_held = false; // a held request, answered "W" already, runs now

// A handler's answer: the reply body, or "later" when the request is answered "W"
// now and completed by its process, or "by_process" when its process has
// answered it already, or "unheard" when it gets no answer at all; then runs
// after the reply has gone out.
struct reply {
    reply(const char *text) : body(text) {}
    reply(std::string text) : body(std::move(text)) {}
    reply() = default;
    std::string body;
    bool later = false;
    bool by_process = false;
    bool unheard = false;
    std::function<void()> then;
};

static reply answered_later()
{
    reply r;
    r.later = true;
    return r;
}

static reply answered_by_process()
{
    reply r;
    r.by_process = true;
    return r;
}

static reply unheard()
{
    reply r;
    r.unheard = true;
    return r;
}

static const char E_END[] = "E00", E_UNMAPPED[] = "E01", E_MALFORMED[] = "E02",
                  E_REFUSED[] = "E03", E_NOTHING[] = "E04", E_NO_FUNCTION[] = "E05",
                  E_NO_PROCESS[] = "E06", E_TOO_LARGE[] = "E07";

std::string request_set_kernel_name(const std::string &name)
{
    if (name.find_first_of("$#") != std::string::npos)
        return "a kernel name cannot hold \"$\" or \"#\"";
    kernel_name = name;
    return "";
}

const std::string &request_kernel_name()
{
    return kernel_name;
}

static std::string memory_error(int status)
{
    return status == MEM_READ_ONLY ? E_REFUSED : E_UNMAPPED;
}

// "<hex>,<hex>" followed by the separator and the rest (none when sep is 0).
static bool parse_address_count(const std::string &text, char sep, uint32_t *address,
                                uint32_t *count, std::string *rest)
{
    size_t comma = text.find(',');
    size_t end = sep ? text.find(sep, comma == std::string::npos ? 0 : comma) : text.size();
    if (comma == std::string::npos || end == std::string::npos)
        return false;
    if (!hex_parse(text.substr(0, comma), address) ||
        !hex_parse(text.substr(comma + 1, end - comma - 1), count))
        return false;
    if (rest)
        *rest = sep ? text.substr(end + 1) : "";
    return true;
}

static reply read_memory(const frame_request &r)
{
    uint32_t address, count;
    if (!parse_address_count(r.body.substr(1), 0, &address, &count, nullptr) || count == 0)
        return E_MALFORMED;
    if ((uint64_t)count * 2 + frame_reply_overhead(r.seq, r.pid) > FRAME_REPLY_LIMIT)
        return E_TOO_LARGE;
    std::vector<unsigned char> bytes(count);
    int status = memory_read(address, count, bytes.data());
    return status == MEM_OK ? hex_encode(bytes.data(), count) : memory_error(status);
}

// "M<addr>,<n>:<hex>" with n bytes.
static bool parse_write(const frame_request &r, uint32_t *address, std::vector<unsigned char> *bytes)
{
    uint32_t count;
    std::string digits;
    return parse_address_count(r.body.substr(1), ':', address, &count, &digits) && count != 0 &&
           hex_decode(digits, bytes) && bytes->size() == count;
}

static reply write_memory(const frame_request &r)
{
    uint32_t address;
    std::vector<unsigned char> bytes;
    if (!parse_write(r, &address, &bytes))
        return E_MALFORMED;
    int status = memory_write(address, bytes.data(), (uint32_t)bytes.size());
    return status == MEM_OK ? std::string("OK") : memory_error(status);
}

// The context a call runs in: the caller's own slot while it has no process, else
// the kernel's slot 0; -1 when both are taken.
static int call_slot(uint32_t pid)
{
    if (pid < PROC_SLOTS && proc_find((int)pid) == nullptr)
        return (int)pid;
    return proc_find(0) == nullptr ? 0 : -1;
}

static reply call_function(const frame_request &r)
{
    uint32_t address, count;
    std::string digits;
    std::vector<unsigned char> bytes;
    if (!parse_address_count(r.body.substr(1), ':', &address, &count, &digits) ||
        count % 4 != 0 || !hex_decode(digits, &bytes) || bytes.size() != count)
        return E_MALFORMED;
    if (boot_starts_loader(address)) {
        reply taken("OK");
        taken.then = [address] {
            proc_clear(); // the loader has the processor now
            boot_start_loader(address);
        };
        return taken;
    }
    const builtin *function = builtin_at(address);
    bool in_kernel = address >= builtin_table_start() && address < builtin_table_end();
    if ((function == nullptr && (in_kernel || address % 2 != 0)) ||
        (function != nullptr && function->handler == nullptr))
        return E_NO_FUNCTION;
    if (function == nullptr && !memory_mapped(address, 2))
        return E_UNMAPPED;
    if (r.pid >= PROC_SLOTS)
        return E_NO_PROCESS;
    int slot = call_slot(r.pid);
    if (slot < 0)
        return E_REFUSED;
    std::vector<uint32_t> args;
    for (size_t i = 0; i < bytes.size(); i += 4)
        args.push_back((uint32_t)bytes[i] << 24 | bytes[i + 1] << 16 | bytes[i + 2] << 8 | bytes[i + 3]);
    uint32_t fp = proc_call_frame(slot, args);
    if (fp == 0)
        return E_TOO_LARGE;
    if (function == nullptr) {
        // Its process answers; a resend meanwhile gets "W" until it has.
        if (!completing_held)
            cache_store(r, "W");
        proc_call_code(slot, address, proc_program_name(address), fp, r, completing_held);
        return answered_by_process();
    }
    builtin_result result = proc_call_kernel(*function, {fp, (int)r.pid});
    if (!result.fault.empty())
        return E_UNMAPPED;
    if (result.delay_ms == 0)
        return hex_word(result.value, 8);
    proc_start_call(slot, address, function->name, fp, r, result.value, result.delay_ms);
    return answered_later();
}

static reply walk_map(const frame_request &r)
{
    map_template query;
    if (!map_parse_template(r.body.substr(4), &query).empty())
        return E_MALFORMED;
    int id = map_find_next(query);
    return id < 0 ? E_END : map_block_text(id);
}

static reply unload(const frame_request &r)
{
    map_template what;
    if (!map_parse_template(r.body.substr(2), &what).empty())
        return E_MALFORMED;
    switch (map_unload(what)) {
    case MAP_OK: return "OK";
    case MAP_NO_BLOCK: return E_NOTHING;
    default: return E_REFUSED;
    }
}

static reply download(const frame_request &r)
{
    if (r.body == "D")
        return map_close_download() ? "OK" : E_NOTHING;
    uint32_t start, span;
    std::string name;
    if (!parse_address_count(r.body.substr(1), ':', &start, &span, &name) || span == 0 ||
        name.empty() || name.size() > 99 || name.find(':') != std::string::npos)
        return E_MALFORMED;
    bool was_open; // a download cut short by the host; the new one replaces it
    int status = map_open_download(start, span, name, &was_open);
    return status == MAP_OK ? "OK" : status == MAP_UNMAPPED ? E_UNMAPPED : E_REFUSED;
}

static reply process_word(const frame_request &r, bool want_pc)
{
    process *p = r.pid < PROC_SLOTS ? proc_find((int)r.pid) : nullptr;
    return p ? hex_word(want_pc ? p->pc : p->fp, 8) : E_NO_PROCESS;
}

// A halt reaches what the host waits for under the process number (proc_interrupt).
static reply halt_or_continue(const frame_request &r, bool halt)
{
    int pid = r.pid < PROC_SLOTS ? (int)r.pid : -1;
    if (pid < 0 || (halt ? proc_interrupt_target(pid) : proc_find(pid)) == nullptr)
        return E_NO_PROCESS;
    reply ok("OK"); // the halt's report follows the reply
    ok.then = [pid, halt] { halt ? proc_interrupt(pid) : proc_continue(pid); };
    return ok;
}

// --- The bootstrap's and the loader's image dialogue ---

static reply boot_sync(const frame_request &)
{
    boot_synced();
    return "OK";
}

static reply boot_image(const frame_request &r)
{
    if (r.body == "D")
        return boot_image_close() ? "OK" : E_NOTHING;
    uint32_t start, span;
    std::string name;
    if (!parse_address_count(r.body.substr(1), ':', &start, &span, &name) || span == 0)
        return E_MALFORMED;
    boot_image_open(name);
    return "OK";
}

// Programs ROM and EEPROM as well as RAM, but never its own block.
static reply boot_write(const frame_request &r)
{
    uint32_t address;
    std::vector<unsigned char> bytes;
    if (!parse_write(r, &address, &bytes))
        return E_MALFORMED;
    if (!boot_may_write(address, (uint32_t)bytes.size()))
        return E_REFUSED;
    int status = memory_load(address, bytes.data(), (uint32_t)bytes.size());
    if (status != MEM_OK)
        return memory_error(status);
    boot_image_written();
    return "OK";
}

struct request_kind {
    const char *word;
    bool exact; // the whole body, else a prefix
    reply (*handler)(const frame_request &r);
};

static const request_kind boot_kinds[] = {
    {"BS", true, boot_sync},
    {"D", false, boot_image},
    {"M", false, boot_write},
    {"m", false, read_memory},
};

static const request_kind kinds[] = {
    {"wsb", true, [](const frame_request &) -> reply {
         return hex_word(map_scratch_start(), 8) + hex_word(map_scratch_size());
     }},
    {"wkn", true, [](const frame_request &) -> reply { return kernel_name; }},
    {"wpc", true, [](const frame_request &r) { return process_word(r, true); }},
    {"wfp", true, [](const frame_request &r) { return process_word(r, false); }},
    {"wmb:", false, walk_map},
    {"U:", false, unload},
    {"D", false, download},
    {"m", false, read_memory},
    {"M", false, write_memory},
    {"j", false, call_function},
    {"p", true, [](const frame_request &r) { return halt_or_continue(r, true); }},
    {"c", true, [](const frame_request &r) { return halt_or_continue(r, false); }},
    {"K", true, [](const frame_request &) -> reply {
         boot_arm_loader();
         return "OK";
     }},
    // The bootstrap's word: a kernel that answered it would let the host write a
    // kernel image over the running one.
    {"BS", true, [](const frame_request &) { return unheard(); }},
};

// The handler of a body in the board's stage; null when what runs does not know it.
static reply (*handler_of(const std::string &body))(const frame_request &)
{
    std::span<const request_kind> known = kinds;
    if (boot_current() == BOOT_WAITING)
        known = std::span(boot_kinds).first(1); // "BS" alone
    else if (boot_current() != BOOT_KERNEL)
        known = boot_kinds;
    for (const request_kind &kind : known)
        if (kind.exact ? body == kind.word : body.rfind(kind.word, 0) == 0)
            return kind.handler;
    return nullptr;
}

// late: the final answer of a request that was answered "W" before.
static void answer(const frame_request &r, const reply &answer, bool late = false)
{
    if (answer.by_process || answer.unheard)
        return;
    if (answer.later) {
        cache_store(r, "W");
        transmit_reply(r.seq, r.pid, "W");
        return;
    }
    if (late)
        cache_complete(r, answer.body);
    else
        cache_store(r, answer.body);
    transmit_reply(r.seq, r.pid, answer.body);
    if (answer.then)
        answer.then();
}

static void complete_parked(const frame_request &r)
{
    auto handler = handler_of(r.body);
    completing_held = true;
    reply result = handler ? handler(r) : reply("");
    completing_held = false;
    if (!result.later) // else its process completes it, "W" has gone out already
        answer(r, result, true);
}

void request_handle(const frame_request &r)
{
    if (const std::string *cached = cache_find(r)) {
        reqlog_request(r, "resent");
        transmit_reply(r.seq, r.pid, *cached);
        return;
    }
    if (fault_take(FAULT_PARK)) {
        reqlog_request(r, "parked");
        answer(r, answered_later());
        if (fault_park_time() < 0)
            held.push_back(r);
        else
            park_timers.push_back(
                loop_add_timer((uint64_t)fault_park_time(), [r] { complete_parked(r); }));
        return;
    }
    auto handler = handler_of(r.body);
    if (handler == nullptr) {
        // Waiting for "BS", the bootstrap hears nothing else.
        bool waiting = boot_current() == BOOT_WAITING;
        reqlog_request(r, waiting ? "unheard" : "unsupported");
        if (!waiting)
            answer(r, reply(""));
        return;
    }
    reply result = handler(r);
    reqlog_request(r, result.unheard ? "unheard" : result.body == E_MALFORMED ? "bad-body" : "new");
    answer(r, result);
}

int request_release_parked()
{
    std::vector<frame_request> now;
    now.swap(held);
    for (const frame_request &r : now)
        complete_parked(r);
    return (int)now.size();
}

void request_reset()
{
    held.clear();
    for (int timer : park_timers)
        loop_cancel_timer(timer);
    park_timers.clear();
}
