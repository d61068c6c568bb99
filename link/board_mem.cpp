/*
 * Works with board memory through queued packet requests. After each reset it asks for the scratch
 * buffer and the kernel name. It divides the scratch buffer with an arena and builds the hex "M",
 * "m" and "j" packets for writes, reads and calls. Each reply continuation receives the reply text
 * as args[0]. A long write is split into chunks of download_chunk_size bytes under a single
 * operation number, so a refused chunk can drop the rest. The scratch arena is created only from
 * the first valid "wsb" reply.
 */
#include "board_mem.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "arena.h"
#include "byteorder.h"
#include "iob_wn.h"
#include "radix.h"
#include "rpc.h"
#include "vekpath.h"

// The number of bytes in each "M" packet; every reset restores the default.
int download_chunk_size = 300;
const int download_default_chunk_size = 300;

static arena *scratch_heap = nullptr;
static int scratch_query_needed = 1;
static uint32_t startup_asked_at = 0; // rpc_time of the last start-up queries

// The 68332 faults on a word access at an odd address.
constexpr uint32_t SCRATCH_ALIGNMENT = 2;

static void scratch_buffer_reply(const intptr_t *args);

// The start-up's scratch buffer answer, then the kernel's name asked: a request
// queued behind another waits for the resend clock, while one queued by a reply
// goes out at once, so both answers come within two round trips.
static void startup_scratch_reply(const intptr_t *args)
{
    scratch_buffer_reply(args);
    kernel_name_query();
}

void board_query_after_reset()
{
    // This runs even when gdb_inhibit is set and no query is sent.
    rpc_unblock();
    if (gdb_inhibit)
        return;
    // Recorded before queueing, so board_startup_wait_ms measures from this start-up.
    startup_asked_at = rpc_time();
    // Once the scratch buffer is known, only the kernel name is asked.
    if (scratch_query_needed)
        rpc_enqueue(0, "wsb", make_continuation(startup_scratch_reply, 1, 0), 0);
    else
        kernel_name_query();
}

int board_startup_wait_ms()
{
    bool awaited = false;
    // Only a queued start-up query counts: process 0 with the text "wsb" or "wkn". Any other
    // request does not hold the caller back.
    for (const rpc_request *r = rpc_queue_first(); r != nullptr && !awaited; r = r->next)
        awaited = r->has_text && r->pid == 0 && (r->text == "wsb" || r->text == "wkn");
    // The difference is cast to signed, and a negative value counts as no time waited. Example:
    // asked at 100, now 400, the result is BOARD_STARTUP_WAIT_MS minus 300.
    int32_t waited = (int32_t)(rpc_time() - startup_asked_at);
    if (!awaited || waited >= BOARD_STARTUP_WAIT_MS)
        return 0;
    return BOARD_STARTUP_WAIT_MS - (waited < 0 ? 0 : waited);
}

void board_after_reset(int flag)
{
    // Every reset restores the chunk size; flag decides whether the start-up queries are sent.
    download_chunk_size = download_default_chunk_size;
    if (flag)
        board_query_after_reset();
}

// --- Scratch buffer ---

// Eight digits of address, then one to eight digits of a non-zero length, the
// buffer ending by the end of memory: null, or why the reply is no such buffer.
static const char *scratch_reply_refusal(const char *body, uint32_t *address, uint32_t *length)
{
    // Example: "0010000000400" (13 digits) gives address 0x00100000 and length 0x400.
    size_t n = strlen(body);
    if (n < 9 || n > 16 || !all_hex(body))
        return "not an address and a length";
    *length = (uint32_t)strtoul(body + 8, nullptr, 16);
    *address = (uint32_t)strtoul(std::string(body, 8).c_str(), nullptr, 16);
    if (*length == 0)
        return "not an address and a length";
    // The sum is taken in 64 bits: address 0xFFFFFF00 with length 0x100 ends exactly at the top
    // and passes, while length 0x101 is refused.
    if ((uint64_t)*address + *length > (uint64_t)1 << 32)
        return "the buffer runs past the end of memory";
    return nullptr;
}

static void scratch_buffer_reply(const intptr_t *args)
{
    const char *body = (const char *)args[0];
    uint32_t address, length;
    if (const char *refusal = scratch_reply_refusal(body, &address, &length)) {
        // scratch_query_needed stays set: the next board start-up asks again.
        fprintf(stderr, "Ignoring the scratch buffer reply \"%s\": %s\n", body, refusal);
        return;
    }
    scratch_heap_init(address, length);
}

void scratch_buffer_query()
{
    if (scratch_query_needed)
        rpc_enqueue(0, "wsb", make_continuation(scratch_buffer_reply, 1, 0), 0);
}

void scratch_heap_init(uint32_t address, uint32_t length)
{
    // A second report is ignored, so addresses already handed out keep their meaning.
    if (scratch_heap)
        return;
    scratch_heap = arena_new(address, length);
    scratch_query_needed = 0;
}

bool scratch_heap_known()
{
    return scratch_heap != nullptr;
}

uint32_t scratch_mark()
{
    return scratch_heap ? scratch_heap->next : 0;
}

void scratch_release(uint32_t mark)
{
    // A mark outside base..next is ignored, so a release can only move next back down. Releasing
    // to a mark taken before several allocations frees all of them at once.
    if (scratch_heap && mark >= scratch_heap->base && mark <= scratch_heap->next)
        scratch_heap->next = mark;
}

uint32_t scratch_alloc(uint32_t n)
{
    if (scratch_heap == nullptr) {
        fprintf(stderr, "don't yet know remote scratchbuffer location\n");
        return 0;
    }
    // Each block starts on an even address, so a 3-byte block followed by another leaves one byte
    // unused.
    uint32_t address = arena_alloc_aligned(scratch_heap, n, SCRATCH_ALIGNMENT);
    if (address == 0)
        fprintf(stderr, "no more space in scratch heap\n");
    return address;
}

uint32_t scratch_alloc_global(uint32_t n)
{
    // Globals and strings come from the same single arena as scratch_alloc.
    return scratch_alloc(n);
}

uint32_t scratch_alloc_string(uint32_t n)
{
    return scratch_alloc(n);
}

// --- Kernel name ---

static void kernel_name_reply(const intptr_t *args)
{
    const char *body = (const char *)args[0];
    // A reply starting with 'E' leaves the kernel selection as it was.
    if (body[0] != 'E')
        cfg_select_kernel(body);
}

void kernel_name_query()
{
    rpc_enqueue(0, "wkn", make_continuation(kernel_name_reply, 1, 0), 0);
}

// --- Memory writer ---

// The words of the reply to one "M" packet of a write.
struct write_reply_words {
    const char *reply;
    io_stream *out;
    uint32_t address, count;
    int operation;           // the write's
    void (*refused)();       // the writer's caller's, or null
};

static void memory_write_reply(const intptr_t *args)
{
    // args[0] is the reply text. args[1] to args[5] are the values given to make_continuation
    // after its leading 0.
    write_reply_words words = {(const char *)args[0], (io_stream *)args[1], (uint32_t)args[2],
                               (uint32_t)args[3], (int)args[4],
                               reinterpret_cast<void (*)()>(args[5])};
    // Any reply not starting with 'E' counts as accepted and needs nothing more.
    if (words.reply[0] != 'E')
        return;
    // The write's remaining chunks and progress steps share this operation number, so the failure
    // of one chunk ends the whole write.
    rpc_drop_operation(words.operation);
    rpc_say(words.out,
            "\nBoard memory write of %u bytes at 0x%X failed (%s); the rest of the write "
            "is dropped\n",
            (unsigned)words.count, (unsigned)words.address, words.reply);
    if (words.refused)
        words.refused();
    rpc_show_prompt();
}

// The words of a progress step: (out, text, the write's operation), the text one
// that lives for the run.
struct progress_words {
    io_stream *out;
    const char *text;
    int operation;
};

// The write whose progress is left out from here on: it runs behind the prompt.
static int progress_hidden_write = 0;

static void progress_print(const intptr_t *args)
{
    progress_words words = {(io_stream *)args[0], (const char *)args[1], (int)args[2]};
    // Once the prompt is shown during a write, that write's remaining dots and newline are no
    // longer printed. download_write_behind_prompt reads this same state.
    if (rpc_behind_prompt())
        progress_hidden_write = words.operation;
    if (words.operation != progress_hidden_write)
        io_puts(words.out, words.text);
}

// Step: (out).
static void flush_step(const intptr_t *args)
{
    io_flush((io_stream *)args[0]);
}

bool download_write_behind_prompt(int operation)
{
    // Operation 0 never counts, since progress_hidden_write starts at 0.
    return operation != 0 && operation == progress_hidden_write;
}

bool download_runs_behind(int operation, bool *behind)
{
    // behind is sticky: once set, it stays true across later calls.
    if (rpc_behind_prompt() || download_write_behind_prompt(operation))
        *behind = true;
    return *behind;
}

continuation *download_flush_step(io_stream *out)
{
    return make_continuation(flush_step, 1, out);
}

static void queue_progress(int operation, io_stream *out, const char *text)
{
    // Both steps have no packet text and are queued under the write's operation, behind the chunk
    // queued before them.
    rpc_enqueue_tagged(operation, 0, nullptr,
                       make_continuation(progress_print, -3, out, text, operation), 0);
    rpc_enqueue_tagged(operation, 0, nullptr, download_flush_step(out), 0);
}

// Two upper-case hexadecimal digits per byte, in address order.
static void append_hex(std::string *body, const uint8_t *bytes, uint32_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    body->reserve(body->size() + 2 * count);
    // Example: the bytes 0x1F and 0xA0 append "1FA0".
    for (uint32_t i = 0; i < count; i++) {
        *body += digits[bytes[i] >> 4];
        *body += digits[bytes[i] & 15];
    }
}

static std::string memory_body(uint32_t address, const uint8_t *bytes, uint32_t count)
{
    char prefix[32];
    // Example: address 0x2000 with the bytes 01 02 03 gives "M2000,3:010203".
    int n = snprintf(prefix, sizeof prefix, "M%X,%X:", (unsigned)address, (unsigned)count);
    std::string body(prefix, n);
    append_hex(&body, bytes, count);
    return body;
}

int download_write_memory(io_stream *out, uint32_t address, uint32_t length,
                          const uint8_t *bytes, continuation *then, void (*refused)())
{
    int operation = rpc_new_operation();
    // A chunk size of 0 or less is treated as 1, so the loop always advances.
    uint32_t chunk = download_chunk_size > 0 ? (uint32_t)download_chunk_size : 1;
    for (uint32_t offset = 0; offset < length; offset += chunk) {
        // The last chunk takes what is left: 700 bytes with chunk size 300 give chunks of 300, 300
        // and 100 at offsets 0, 300 and 600.
        uint32_t count = length - offset < chunk ? length - offset : chunk;
        std::string body = memory_body(address + offset, bytes + offset, count);
        rpc_enqueue_tagged(operation, 0, body.c_str(),
                           make_continuation(memory_write_reply, 6, 0, out, address + offset,
                                             count, operation, reinterpret_cast<intptr_t>(refused)),
                           0);
        if (out)
            queue_progress(operation, out, ".");
    }
    if (out)
        queue_progress(operation, out, "\n");
    // then is queued last under the same operation, after every chunk and progress step.
    if (then)
        rpc_enqueue_tagged(operation, 0, nullptr, then, 0);
    return operation;
}

void board_write_block(uint32_t address, const uint8_t *bytes, uint32_t length)
{
    // With no stream there is no progress output, and there is no continuation or refusal hook.
    download_write_memory(nullptr, address, length, bytes);
}

// --- Memory reader ---

void board_read_memory(int pid, uint32_t address, int size, continuation *then)
{
    char body[32];
    // Example: address 0x1234 with size 4 gives "m1234,4".
    snprintf(body, sizeof body, "m%lX,%X", (unsigned long)address, (unsigned)size);
    rpc_enqueue(pid, body, then, 0);
}

bool board_read_value(const char *reply, int size, uint32_t *value)
{
    // Only sizes 1, 2 and 4 are read, with exactly two hex digits per byte. Anything else returns
    // false and leaves value unchanged.
    if ((size != 1 && size != 2 && size != 4) || strlen(reply) != 2 * (size_t)size)
        return false;
    unsigned char bytes[4];
    for (int i = 0; i < size; i++) {
        int high = hex_digit(reply[2 * i]), low = hex_digit(reply[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = (unsigned char)(high << 4 | low);
    }
    *value = size == 4 ? target_read_u32(bytes) : size == 2 ? target_read_u16(bytes) : bytes[0];
    return true;
}

// --- A word's write, a call ---

void board_write_memory(int pid, uint32_t address, uint32_t value, int size, continuation *then)
{
    uint8_t bytes[4];
    if (size == 1)
        bytes[0] = (uint8_t)value;
    else if (size == 2)
        (target_lsb ? put_u16_le : put_u16_be)(bytes, value);
    else
        target_write_u32(bytes, value);
    rpc_enqueue(pid, memory_body(address, bytes, (uint32_t)size).c_str(), then, 0);
}

void board_call_function(int pid, uint32_t address, uint32_t argument_bytes,
                         const uint32_t *words, continuation *then)
{
    char head[48];
    snprintf(head, sizeof head, "j%lX,%X:", (unsigned long)address, (unsigned)argument_bytes);
    std::string body = head;
    // Argument bytes round up to whole words: 6 bytes send two words, so words must hold at least
    // that many.
    for (uint32_t i = 0; i < (argument_bytes + 3) / 4; i++) {
        uint8_t bytes[4];
        target_write_u32(bytes, words[i]);
        append_hex(&body, bytes, 4);
    }
    rpc_enqueue(pid, body.c_str(), then, 0);
}
