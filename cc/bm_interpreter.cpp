// The byte machine: machines, host objects, printf and the run loop.
#include "bm_common.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bm_parts.h"
#include "byteorder.h"
#include "code.h"
#include "iob_wn.h"
#include "notice.h"
#include "rpc.h"
#include "xmem.h"

// A nonzero bm_debug makes run pick the traced loop, which prints each instruction before it runs;
// run_printf also echoes its format then.
int bm_debug = 0;
int bm_packet_debug = 0;
int bm_no_board = 0;

namespace {

// bm_go refuses any record whose first word is not this, so only records made by bm_new are run.
constexpr uint32_t BM_MAGIC = 0x0BAFF1ED;
// Host objects get addresses from here upward. bm_host_object refuses one that would reach
// BM_STACK_ADDRESS, so host objects and the stack block never overlap.
constexpr uint32_t BM_HOST_OBJECTS = 0xF0000000; // up to BM_STACK_ADDRESS
// bm_start appends these zero bytes, so reading an opcode and its immediate at the last code
// positions stays inside the vector.
constexpr int CODE_PADDING = 16; // covers the longest immediate read past the end
// Fewer bytes than this between sp and the start of the block counts as an overflow, in the run
// loop and in check_stack alike.
constexpr int STACK_SPACE_MIN = 50;

// Every machine made (they live until the program ends; the list is never
// destroyed), and those left running by their budget, in the order they ran.
auto *machines = new std::vector<byte_machine *>;
// bm_go adds a machine here at most once. bm_resume_pending empties the list before resuming, so a
// machine that spends its budget again is queued anew.
std::vector<byte_machine *> pending;

// The first output of a machine's run on the console: a machine that goes on
// while the prompt is up again (Ctrl-X brought it back) writes on a line of its
// own, and the prompt comes back after it with what was half typed, as after a
// message of the board link.
bool output_begun = false;

// output_begun is cleared by each bm_go, so this tells notice once per run, and only for output to
// the console stream.
void output_begins(byte_machine *m)
{
    if (output_begun || m->out != rpc_console())
        return;
    output_begun = true;
    notice_begins_output();
}

// --- Host objects ---

struct host_object {
    uint32_t address;
    std::vector<unsigned char> bytes;
};

std::vector<host_object> host_objects; // by address
uint32_t next_host_address = BM_HOST_OBJECTS;

// upper_bound finds the first object above address; only the object before it can hold the
// address. For example, with 6 bytes at 0xF0000000 and an object at 0xF0000008, 0xF0000005 is
// found (offset 5 < 6), while 0xF0000006 falls in padding and gives null. This relies on
// host_objects being sorted, which bm_host_object keeps.
const host_object *host_object_at(uint32_t address)
{
    auto after = std::upper_bound(
        host_objects.begin(), host_objects.end(), address,
        [](uint32_t a, const host_object &object) { return a < object.address; });
    if (after == host_objects.begin())
        return nullptr;
    const host_object &object = *(after - 1);
    return address - object.address < object.bytes.size() ? &object : nullptr;
}

// The count bytes at address inside one host object, or null.
const unsigned char *host_bytes(uint32_t address, uint32_t count)
{
    const host_object *object = host_object_at(address);
    // Comparing with the bytes left after the offset cannot overflow the way offset + count could.
    // host_object_at guarantees that the offset is below the size, so the subtraction does not
    // wrap.
    if (object == nullptr || count > object->bytes.size() - (address - object->address))
        return nullptr;
    return object->bytes.data() + (address - object->address);
}

// The zero-terminated text at address inside one host object, or null.
const char *host_text(uint32_t address)
{
    const host_object *object = host_object_at(address);
    if (object == nullptr)
        return nullptr;
    const unsigned char *start = object->bytes.data() + (address - object->address);
    const unsigned char *end = object->bytes.data() + object->bytes.size();
    // The zero must lie inside the same object; otherwise null, so printf never reads past the
    // object's bytes.
    return std::find(start, end, 0) == end ? nullptr : (const char *)start;
}

// --- Words ---

inline uint16_t load16(const unsigned char *p)
{
    // memcpy reads at any alignment, in the host's byte order.
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Whether a board address falls in the stack block: such reads and writes are the
// frame's, and never reach the board.
inline bool in_stack_block(uint32_t address)
{
    // Addresses below BM_STACK_ADDRESS wrap to huge offsets, so one comparison checks both ends.
    // For example, 0xFFFF1000 gives 4096 (inside), and 0xFFFEFFFF gives 0xFFFFFFFF (outside).
    return address - BM_STACK_ADDRESS < (uint32_t)BM_STACK_BLOCK;
}

// A frame object of 1, 2 or 4 bytes, laid out as board memory is (the board's byte
// order), so that the compiler's offsets and bit-fields mean the same there.
uint32_t frame_load(const unsigned char *p, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; i++)
        value = target_lsb ? value | (uint32_t)p[i] << (8 * i) : value << 8 | p[i];
    return value;
}

void frame_store(unsigned char *p, uint32_t value, int size)
{
    for (int i = 0; i < size; i++)
        p[i] = (unsigned char)(target_lsb ? value >> (8 * i) : value >> (8 * (size - 1 - i)));
}

// --- printf ---

// A float's number for "%g" (plain: "%" and the flags and width): with a
// precision, as printf gives it; without one, in the fewest significant digits
// that read back as the same float (1.25, 0.1, 16777216).
std::string float_text(const std::string &plain, const std::string &precision, uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    std::string text;
    // Tries 1 to 9 significant digits, stopping at the first text that strtof reads back as the
    // same float. For 0.1 one digit does, and 1.25 needs three ("1", "1.2", "1.25"). With a
    // precision, or for infinity and NaN, the first pass is final.
    for (int digits = 1; digits <= 9; digits++) {
        std::string format =
            plain + (precision.empty() ? "." + std::to_string(digits) : precision) + "g";
        // The first call only measures the text. The second writes it, with room for snprintf's
        // terminating zero.
        int n = snprintf(nullptr, 0, format.c_str(), (double)value);
        text.assign(n > 0 ? n : 0, '\0');
        snprintf(text.data(), text.size() + 1, format.c_str(), (double)value);
        if (!precision.empty() || !std::isfinite(value) || strtof(text.c_str(), nullptr) == value)
            break;
    }
    return text;
}

// Appends one conversion of the format at *spec (just after its "%") with the
// next argument words; false for a conversion the machine cannot make. Every
// argument is one word: "%g" takes it as a float's bits.
bool format_conversion(std::string *text, const char **spec, const uint32_t *args, int *used)
{
    const char *p = *spec;
    std::string plain = "%";
    // Flags, width and precision are copied into the format given to snprintf. A '*' width is not
    // taken here; it ends up as the conversion character and is refused.
    while (*p && strchr("-+ #0", *p))
        plain += *p++;
    while (*p >= '0' && *p <= '9')
        plain += *p++;
    std::string precision;
    if (*p == '.') {
        precision += *p++;
        while (*p >= '0' && *p <= '9')
            precision += *p++;
    }
    while (*p && strchr("hlLqjzt", *p))
        p++; // every argument is one 32-bit word
    char conversion = *p;
    if (conversion == '%') {
        *text += '%';
        *spec = p + 1;
        return true;
    }
    // At most five argument words exist, so a sixth conversion fails, as do conversions such as %s
    // or %f. %% takes no argument.
    if (conversion == '\0' || !strchr("diouxXcg", conversion) || *used >= 5)
        return false;
    uint32_t word = args[(*used)++];
    *spec = p + 1;
    if (conversion == 'g') {
        *text += float_text(plain, precision, word);
        return true;
    }
    plain += precision + conversion;
    // For %d and %i the word is passed as int and for the others as unsigned, so 0xFFFFFFFF prints
    // as -1 with %d and as 4294967295 with %u.
    int n = conversion == 'd' || conversion == 'i'
                ? snprintf(nullptr, 0, plain.c_str(), (int)word)
                : snprintf(nullptr, 0, plain.c_str(), (unsigned)word);
    std::string piece(n > 0 ? n : 0, '\0');
    if (conversion == 'd' || conversion == 'i')
        snprintf(piece.data(), piece.size() + 1, plain.c_str(), (int)word);
    else
        snprintf(piece.data(), piece.size() + 1, plain.c_str(), (unsigned)word);
    *text += piece;
    return true;
}

void run_printf(byte_machine *m)
{
    // The format address is the top word and the five argument words lie above it. They are read
    // without moving sp.
    const unsigned char *top = m->stack + (m->sp - m->stack_base);
    uint32_t format_address = bm_load32(top);
    const char *format = host_text(format_address);
    if (format == nullptr) {
        bm_error(m, "printf format at 0x%08X is not a host string", (unsigned)format_address);
        return;
    }
    if (bm_debug) {
        io_printf(m->out, "Got string >%s< in bm_printf\n", format);
        io_flush(m->out);
    }
    uint32_t args[5];
    for (int i = 0; i < 5; i++)
        args[i] = bm_load32(top + 4 + 4 * i);
    std::string text;
    int used = 0;
    // If any conversion fails, the machine stops with an error and nothing of this printf is
    // written.
    for (const char *p = format; *p;) {
        if (*p != '%') {
            text += *p++;
            continue;
        }
        const char *spec = p + 1;
        if (!format_conversion(&text, &spec, args, &used)) {
            bm_error(m, "printf format >%s< asks for what the byte machine cannot pass", format);
            return;
        }
        p = spec;
    }
    // The text is written only after the whole format has been converted.
    output_begins(m);
    io_write_buffered(m->out, text.data(), (int)text.size());
}

// --- Checks ---

void check_stack(byte_machine *m)
{
    // For example, sp at base + 30 reports an overflow with 30 bytes left, and sp at stack_limit +
    // 8 reports an underflow of 8 bytes.
    int32_t space = (int32_t)(m->sp - m->stack_base);
    if (space < STACK_SPACE_MIN)
        bm_error(m, "byte machine stack overflow (%d bytes of space left)", (int)space);
    else if (space > BM_STACK_SIZE)
        bm_error(m, "byte machine stack underflow (%d bytes)", (int)(space - BM_STACK_SIZE));
}

bool jump_ok(byte_machine *m, uint32_t target)
{
    // The target must lie within code_length, so a jump cannot land in the zero padding.
    if (target < m->code_length)
        return true;
    bm_error(m, "jump to 0x%08X is outside the code", (unsigned)target);
    return false;
}

void unimplemented(byte_machine *m, uint16_t op)
{
    bm_error(m, "Unimplemented opcode# %d (%s)", (int)op, opcode_name(op));
}

// --- The run loop ---

// Runs until an instruction stops the machine, makes it wait, or the budget is
// spent. The registers live in locals meanwhile and go back to the record before
// anything else looks at it.
template <bool trace> void run_traced(byte_machine *m)
{
    unsigned char *const stack = m->stack;
    const unsigned char *const code = m->code.data();
    uint32_t pc = m->pc;
    // Inside the loop, sp is an offset into stack[], so every access indexes the block directly.
    // SAVE turns it back into an address.
    uint32_t sp = m->sp - m->stack_base; // an offset in the block from here on

#define SAVE() (m->pc = pc, m->sp = sp + m->stack_base)
#define AT(offset) (stack + (offset))
#define POP() (sp += 4, bm_load32(AT(sp - 4)))
#define PUSH(v) (sp -= 4, bm_store32(AT(sp), (v)))
#define TOP() bm_load32(AT(sp))
#define SET_TOP(v) bm_store32(AT(sp), (v))
#define IMM16() ((int16_t)load16(code + pc))
#define IMM32() ((int32_t)bm_load32(code + pc))
#define BINARY(expression)                                                                     \
    {                                                                                          \
        uint32_t r = POP();                                                                    \
        uint32_t l = TOP();                                                                    \
        SET_TOP(expression);                                                                   \
        break;                                                                                 \
    }
#define STOP_WITH(call)                                                                        \
    {                                                                                          \
        SAVE();                                                                                \
        call;                                                                                  \
        return;                                                                                \
    }

    // The budget counts instructions. When it runs out, the loop ends with the state still
    // BM_RUNNING, and bm_go queues the machine on pending.
    for (long budget = BM_BUDGET; budget > 0; budget--) {
        if constexpr (trace) {
            io_puts(m->out, "RUN ");
            disasm_inst(m->out, code + pc, code);
        }
        // For sp below 50 the unsigned subtraction wraps, so this one test catches both sp < 50
        // and sp > 4096, the cases check_stack reports. For example, sp 4100 gives 4050 > 4046.
        if (sp - STACK_SPACE_MIN > (uint32_t)(BM_STACK_SIZE - STACK_SPACE_MIN))
            STOP_WITH(check_stack(m));
        uint16_t op = load16(code + pc);
        pc += 2;
        // Every value below the count has a case in the switch, which is why default is
        // unreachable.
        if (op >= BM_OPCODE_COUNT)
            STOP_WITH(bm_error(m, "Illegal opcode# %d", (int)op));
        switch ((bm_opcode)op) {
        case bm_opcode::push2:
            // Sign-extended, so the immediate 0xFFFF pushes 0xFFFFFFFF.
            PUSH((uint32_t)(int32_t)IMM16());
            pc += 2;
            break;
        case bm_opcode::push4:
            PUSH((uint32_t)IMM32());
            pc += 4;
            break;
        case bm_opcode::pop4:
            sp += 4;
            break;
        case bm_opcode::pop8:
            sp += 8;
            break;
        case bm_opcode::popn4: {
            int32_t n = IMM32();
            // n is signed, so a negative n moves sp down. It must be a multiple of 4 either way,
            // or the stack words would be misaligned.
            if (n % 4 != 0)
                assertion_failed("bm_common", __LINE__);
            sp += (uint32_t)n;
            pc += 4;
            break;
        }
        case bm_opcode::dup4: {
            uint32_t v = TOP();
            PUSH(v);
            break;
        }
        case bm_opcode::peek1:
        case bm_opcode::peek2:
        case bm_opcode::peek4: {
            uint32_t address = POP();
            int size = op == (uint16_t)bm_opcode::peek1 ? 1 : op == (uint16_t)bm_opcode::peek2 ? 2 : 4;
            // An address outside the block is handed to the board request path, and the loop ends
            // with the registers saved.
            if (!in_stack_block(address))
                STOP_WITH(bm_remote_peek(m, address, size));
            // in_stack_block checks only the first byte. bm_stack_offset also requires that all
            // size bytes fit, so a 4-byte peek at the block's last 2 bytes is an error.
            long at = bm_stack_offset(address, size);
            if (at < 0)
                STOP_WITH(bm_outside_stack(m, "peek", address, size));
            PUSH(frame_load(AT(at), size));
            break;
        }
        case bm_opcode::poke1:
        case bm_opcode::poke2:
        case bm_opcode::poke4:
        case bm_opcode::poke1nopop:
        case bm_opcode::poke2nopop:
        case bm_opcode::poke4nopop: {
            uint32_t value = POP();
            uint32_t address = POP();
            // The nopop opcodes (17 to 19) follow poke1 to poke8 (13 to 16), so this compare picks
            // them out. Their value is pushed back as the result of the assignment.
            bool keep = op >= (uint16_t)bm_opcode::poke1nopop;
            if (keep)
                PUSH(value);
            // which is 0, 1 or 2 for one, two or four bytes; the 8-byte pokes never reach this
            // case.
            int which = op - (keep ? (int)bm_opcode::poke1nopop : (int)bm_opcode::poke1);
            int size = which == 0 ? 1 : which == 1 ? 2 : 4;
            if (!in_stack_block(address))
                STOP_WITH(bm_remote_poke(m, address, value, size));
            long at = bm_stack_offset(address, size);
            if (at < 0)
                STOP_WITH(bm_outside_stack(m, "poke", address, size));
            frame_store(AT(at), value, size);
            break;
        }
        case bm_opcode::fprel2:
            PUSH(m->fp + (uint32_t)(int32_t)IMM16());
            pc += 2;
            break;
        case bm_opcode::fprel4:
            PUSH(m->fp + (uint32_t)IMM32());
            pc += 4;
            break;
        case bm_opcode::link4:
            PUSH(m->fp);
            // fp becomes the address of the saved fp word. sp then moves by the signed immediate,
            // so a negative one reserves room below for locals.
            m->fp = sp + m->stack_base;
            sp += (uint32_t)IMM32();
            pc += 4;
            break;
        case bm_opcode::unlink0:
        case bm_opcode::unlink4:
        case bm_opcode::ret_bm0:
        case bm_opcode::ret_bm4: {
            bool result = op == (uint16_t)bm_opcode::unlink4 || op == (uint16_t)bm_opcode::ret_bm4;
            bool ret = op == (uint16_t)bm_opcode::ret_bm0 || op == (uint16_t)bm_opcode::ret_bm4;
            uint32_t v = result ? POP() : 0;
            uint32_t words = ret ? 8 : 4;
            // The frame is checked from fp over 4 bytes (saved fp), or 8 for a return (saved fp,
            // then the return address that funcall_bm pushed before link4).
            long frame = bm_stack_offset(m->fp, words);
            if (frame < 0)
                STOP_WITH(bm_outside_stack(m, "frame", m->fp, words));
            // Dropping everything below fp discards the locals and temporaries. The result held in
            // v is pushed again after the frame is gone.
            sp = (uint32_t)frame;
            m->fp = POP();
            if (ret) {
                uint32_t target = POP();
                if (!jump_ok(m, target))
                    STOP_WITH((void)0);
                pc = target;
            }
            if (result)
                PUSH(v);
            break;
        }
        case bm_opcode::bitnot4:
            SET_TOP(~TOP());
            break;
        case bm_opcode::lognot4:
            // lognot4 and logidn4 leave 1 or 0, whatever nonzero value was there.
            SET_TOP(TOP() == 0);
            break;
        case bm_opcode::logidn4:
            SET_TOP(TOP() != 0);
            break;
        case bm_opcode::mul4:
        case bm_opcode::mulu4:
            // The low 32 bits of a product are the same for signed and unsigned operands, so one
            // case serves both.
            BINARY(l * r)
        case bm_opcode::div4:
        case bm_opcode::mod4: {
            int32_t r = (int32_t)POP();
            int32_t l = (int32_t)TOP();
            bool div = op == (uint16_t)bm_opcode::div4;
            if (r == 0)
                STOP_WITH(bm_error(m, div ? "division by zero" : "remainder by zero"));
            // In C++, INT32_MIN / -1 overflows. Division by it is reported as an error, and the
            // remainder is taken as 0.
            if (r == -1 && l == INT32_MIN) {
                if (div)
                    STOP_WITH(bm_error(m, "division overflow: %d / -1", (int)l));
                SET_TOP(0);
                break;
            }
            // C++ truncates toward zero: -7 / 2 gives -3 and -7 % 2 gives -1.
            SET_TOP((uint32_t)(div ? l / r : l % r));
            break;
        }
        case bm_opcode::divu4:
        case bm_opcode::modu4: {
            uint32_t r = POP();
            uint32_t l = TOP();
            bool div = op == (uint16_t)bm_opcode::divu4;
            if (r == 0)
                STOP_WITH(bm_error(m, div ? "division by zero" : "remainder by zero"));
            SET_TOP(div ? l / r : l % r);
            break;
        }
        case bm_opcode::add4:
            BINARY(l + r)
        case bm_opcode::sub4:
            BINARY(l - r)
        case bm_opcode::lsh4:
            // Shift counts are masked to 0 to 31, so a shift by 32 acts as a shift by 0. rsh4
            // shifts the signed value and so copies the sign bit.
            BINARY(l << (r & 31))
        case bm_opcode::rsh4:
            BINARY((uint32_t)((int32_t)l >> (r & 31)))
        case bm_opcode::rshu4:
            BINARY(l >> (r & 31))
        case bm_opcode::lt4:
            BINARY((int32_t)l < (int32_t)r)
        case bm_opcode::ltu4:
            BINARY(l < r)
        case bm_opcode::eq4:
            BINARY(l == r)
        case bm_opcode::bitand4:
            BINARY(l & r)
        case bm_opcode::bitxor4:
            BINARY(l ^ r)
        case bm_opcode::bitior4:
            BINARY(l | r)
        case bm_opcode::sext14:
            SET_TOP((uint32_t)(int32_t)(int8_t)(TOP() & 0xFF));
            break;
        case bm_opcode::sext24:
            SET_TOP((uint32_t)(int32_t)(int16_t)(TOP() & 0xFFFF));
            break;
        case bm_opcode::printf:
            // run_printf reads sp from the record, hence SAVE first. An error there sets
            // BM_STOPPED, which ends the run.
            SAVE();
            run_printf(m);
            if (m->state != BM_RUNNING)
                return;
            break;
        case bm_opcode::done:
            SAVE();
            m->state = BM_STOPPED;
            return;
        case bm_opcode::localpeek4: {
            // Only the stack block is reachable here, with no fallback to the board. The word is
            // read with bm_load32, not in frame_load's board byte order.
            uint32_t address = POP();
            long at = bm_stack_offset(address, 4);
            if (at < 0)
                STOP_WITH(bm_outside_stack(m, "localpeek4", address, 4));
            PUSH(bm_load32(AT(at)));
            break;
        }
        case bm_opcode::localpoke4: {
            uint32_t value = POP();
            uint32_t address = POP();
            long at = bm_stack_offset(address, 4);
            if (at < 0)
                STOP_WITH(bm_outside_stack(m, "localpoke4", address, 4));
            bm_store32(AT(at), value);
            break;
        }
        case bm_opcode::stackpeek4: {
            // The address is relative to the current top, so an immediate of 0 reads the top word
            // itself and 4 the one below it.
            uint32_t address = sp + m->stack_base + (uint32_t)IMM32();
            pc += 4;
            long at = bm_stack_offset(address, 4);
            if (at < 0)
                STOP_WITH(bm_outside_stack(m, "stackpeek4", address, 4));
            PUSH(bm_load32(AT(at)));
            break;
        }
        case bm_opcode::funcalln: {
            // Two 16-bit immediates give the argument bytes and the result size. The machine then
            // leaves the loop to wait for the board's answer.
            uint32_t argument_bytes = load16(code + pc);
            int result_size = load16(code + pc + 2);
            pc += 4;
            STOP_WITH(bm_remote_call(m, argument_bytes, result_size));
        }
        case bm_opcode::funcall0:
        case bm_opcode::funcall4: {
            uint32_t argument_bytes = load16(code + pc);
            pc += 2;
            // funcall0 and funcall4 carry only the argument bytes; the opcode fixes the result
            // size at 0 or 4.
            int result_size = op == (uint16_t)bm_opcode::funcall4 ? 4 : 0;
            STOP_WITH(bm_remote_call(m, argument_bytes, result_size));
        }
        case bm_opcode::neg4:
            SET_TOP(0u - TOP());
            break;
        case bm_opcode::brtrue2:
        case bm_opcode::brfalse2: {
            uint32_t x = POP();
            // The offset counts from the end of the instruction. A brtrue2 at 10 has pc 12 here,
            // so an offset of 0 targets 14, the next instruction.
            uint32_t target = pc + 2 + (uint32_t)(int32_t)IMM16();
            pc += 2;
            // The condition word is popped whether or not the branch is taken.
            if ((x != 0) == (op == (uint16_t)bm_opcode::brtrue2)) {
                if (!jump_ok(m, target))
                    STOP_WITH((void)0);
                pc = target;
            }
            break;
        }
        case bm_opcode::br2: {
            uint32_t target = pc + 2 + (uint32_t)(int32_t)IMM16();
            if (!jump_ok(m, target))
                STOP_WITH((void)0);
            pc = target;
            break;
        }
        case bm_opcode::sc_or2:
        case bm_opcode::sc_and2: {
            uint32_t x = POP();
            uint32_t target = pc + 2 + (uint32_t)(int32_t)IMM16();
            pc += 2;
            // When the first operand decides the result (nonzero for sc_or2, zero for sc_and2), 1
            // or 0 is pushed and the rest is skipped. Otherwise the word is gone and the next
            // operand's code runs.
            bool decided = op == (uint16_t)bm_opcode::sc_or2 ? x != 0 : x == 0;
            if (decided) {
                if (!jump_ok(m, target))
                    STOP_WITH((void)0);
                PUSH(x != 0);
                pc = target;
            }
            break;
        }
        case bm_opcode::memcpy: {
            uint32_t n = POP();
            uint32_t source = POP();
            uint32_t destination = POP();
            // The destination must lie in the stack block; the source may be in the block or in
            // one host object. Board memory is reachable from neither side.
            long to = bm_stack_offset(destination, n);
            long from = bm_stack_offset(source, n);
            const unsigned char *bytes = from >= 0 ? AT(from) : host_bytes(source, n);
            if (to < 0 || bytes == nullptr)
                STOP_WITH(bm_error(m,
                                   "memcpy of %u bytes from 0x%08X to 0x%08X is outside the "
                                   "byte machine's memory",
                                   (unsigned)n, (unsigned)source, (unsigned)destination));
            // memmove, because source and destination may overlap when both lie in the block.
            memmove(AT(to), bytes, n);
            break;
        }
        case bm_opcode::funcall_bm: {
            // The immediate is an absolute code offset. The return position pushed is the one
            // after the immediate, which ret_bm pops later.
            uint32_t target = (uint32_t)IMM32();
            pc += 4;
            if (!jump_ok(m, target))
                STOP_WITH((void)0);
            PUSH(pc);
            pc = target;
            break;
        }
        case bm_opcode::illegal:
        case bm_opcode::push8:
        case bm_opcode::dup8:
        case bm_opcode::peek8:
        case bm_opcode::poke8:
        case bm_opcode::poke8nopop:
        case bm_opcode::pushd:
        case bm_opcode::peekd:
        case bm_opcode::poked:
        case bm_opcode::peekf:
        case bm_opcode::pokef:
        case bm_opcode::addd:
        case bm_opcode::subd:
        case bm_opcode::muld:
        case bm_opcode::divd:
        case bm_opcode::ltd:
        case bm_opcode::eqd:
        case bm_opcode::dtoint4:
        case bm_opcode::int4tod:
        case bm_opcode::uint4tod:
        case bm_opcode::negd:
        case bm_opcode::unlink8:
        case bm_opcode::label:
            STOP_WITH(unimplemented(m, op));
        default:
            // Every opcode below BM_OPCODE_COUNT has a case above, and larger ones were refused
            // before the switch.
            __builtin_unreachable();
        }
    }
    // Reached only when the budget is spent: the registers go back to the record, and the state
    // stays BM_RUNNING.
    SAVE();
#undef SAVE
#undef AT
#undef POP
#undef PUSH
#undef TOP
#undef SET_TOP
#undef IMM16
#undef IMM32
#undef BINARY
#undef STOP_WITH
}

// Both loops are instantiated, so the untraced one makes no trace check per instruction.
void run(byte_machine *m)
{
    if (bm_debug)
        run_traced<true>(m);
    else
        run_traced<false>(m);
}

} // namespace

// --- Shared with the machine's board operations ---

void bm_error(byte_machine *m, const char *format, ...)
{
    // An error also starts output on a line of its own. Setting BM_STOPPED is what ends the run
    // for every STOP_WITH that reports one.
    output_begins(m);
    io_puts(m->out, "Runtime error: ");
    va_list args;
    va_start(args, format);
    io_vprintf(m->out, format, args);
    va_end(args);
    io_puts(m->out, "\n");
    io_flush(m->out);
    m->state = BM_STOPPED;
}

long bm_stack_offset(uint32_t address, uint32_t count)
{
    // Wrapping makes addresses below the block fail the first test. Comparing count with the bytes
    // left avoids overflow. For example, offset 4194 with count 4 leaves 2 bytes and gives -1.
    // Offset 4196 passes only with count 0.
    uint32_t offset = address - BM_STACK_ADDRESS;
    if (offset > (uint32_t)BM_STACK_BLOCK || count > (uint32_t)BM_STACK_BLOCK - offset)
        return -1;
    return (long)offset;
}

void bm_outside_stack(byte_machine *m, const char *what, uint32_t address, uint32_t count)
{
    bm_error(m, "%s of %u bytes at 0x%08X is outside the byte machine's stack", what,
             (unsigned)count, (unsigned)address);
}

// --- The machine ---

byte_machine *bm_new(io_stream *out, int pid)
{
    // The record is value-initialised, so the stack block and the remaining fields start at zero.
    auto *m = new byte_machine{};
    machines->push_back(m);
    m->magic = BM_MAGIC;
    m->stack_base = BM_STACK_ADDRESS;
    m->stack_limit = BM_STACK_ADDRESS + BM_STACK_SIZE;
    // An empty stack has sp and fp at stack_limit. The 100 bytes of slack lie above it, still
    // inside the block.
    m->sp = m->fp = m->stack_limit;
    m->state = BM_STOPPED;
    m->out = out;
    m->prompt_on_stop = 1;
    m->pid = pid;
    return m;
}

void bm_start(byte_machine *m, const unsigned char *code, size_t length)
{
    // The code is copied, so the caller's buffer need not outlive the machine.
    m->code.assign(code, code + length);
    m->code.resize(length + CODE_PADDING, 0);
    // code_length excludes the padding, so jump_ok keeps targets inside the real code.
    m->code_length = (uint32_t)length;
    m->pc = 0;
    // sp and fp are left as they were. Nothing runs until bm_go.
    m->state = BM_RUNNING;
}

void bm_go(byte_machine *m)
{
    if (m->magic != BM_MAGIC)
        fatal_internal_error("illegal byte machine in bm_go\n");
    // Cleared per run, so the first console output of this run goes through notice again.
    output_begun = false;
    if (m->state == BM_RUNNING)
        run(m);
    // The stack is checked after every run, whether the machine stopped, waits or spent its
    // budget.
    check_stack(m);
    // What it printed shows now, not only once the terminal flushes.
    io_flush(m->out);
    // The find keeps a machine from being queued twice.
    if (m->state == BM_RUNNING && std::find(pending.begin(), pending.end(), m) == pending.end())
        pending.push_back(m);
    if (m->state == BM_STOPPED && m->prompt_on_stop)
        rpc_show_prompt();
}

int bm_resume_pending()
{
    // Swapping first means that machines queued again by bm_go land in a fresh list. Each one runs
    // at most once per call, and the returned count is the number queued again.
    std::vector<byte_machine *> resumed;
    resumed.swap(pending);
    for (byte_machine *m : resumed)
        if (m->state == BM_RUNNING)
            bm_go(m);
    return (int)pending.size();
}

void bm_abandon_pending()
{
    // Only machines still running are stopped. No prompt follows, since only bm_go shows one.
    for (byte_machine *m : pending)
        if (m->state == BM_RUNNING)
            m->state = BM_STOPPED;
    pending.clear();
}

uint32_t bm_host_object(const void *bytes, size_t length)
{
    // Each object takes at least one word, so that every one has its own address.
    uint64_t room = (uint64_t)BM_STACK_ADDRESS - next_host_address;
    // Rounds length up past at least one more byte to a multiple of 4: 0 and 3 take 4 bytes, 4 and
    // 5 take 8. Each object therefore starts at its own word and has at least one unused byte
    // after it.
    uint64_t taken = (length + 4) & ~(uint64_t)3;
    if (taken > room)
        return 0;
    uint32_t address = next_host_address;
    const auto *first = (const unsigned char *)bytes;
    // Addresses only grow, so appending keeps host_objects sorted for host_object_at's binary
    // search.
    host_objects.push_back({address, std::vector<unsigned char>(first, first + length)});
    next_host_address += (uint32_t)taken;
    return address;
}

uint32_t bm_host_string(const char *text)
{
    // The terminating zero is stored too, so host_text finds the end inside the object.
    return bm_host_object(text, strlen(text) + 1);
}

uint32_t bm_swap32(uint32_t value)
{
    // Reverses the four bytes: 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

uint32_t bm_swap16(uint32_t value)
{
    // The upper bits are dropped: 0xAABB1234 gives 0x3412.
    return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}
