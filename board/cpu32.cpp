#include "cpu32.h"

#include <iterator>

#include "board_memory.h"
#include "board_text.h"

namespace {

// The addressing modes, a bit each: the seven of registers 0-7, then the five of
// mode 7 by register (absolute word and long, the two relative to the pc, immediate).
enum : uint16_t {
    DN = 1 << 0,
    AN = 1 << 1,
    IND = 1 << 2,  // (An)
    POST = 1 << 3, // (An)+
    PRE = 1 << 4,  // -(An)
    D16 = 1 << 5,  // d16(An)
    IDX = 1 << 6,  // d8(An,Xn*scale) and the full format
    ABSW = 1 << 7,
    ABSL = 1 << 8,
    PCD = 1 << 9,  // d16(pc)
    PCX = 1 << 10, // d8(pc,Xn*scale) and the full format
    IMM = 1 << 11,

    ALL = 0xFFF,
    DATA = ALL & ~AN,
    DATA_NO_IMM = DATA & ~IMM,
    CONTROL = IND | D16 | IDX | ABSW | ABSL | PCD | PCX,
    ALTERABLE = DN | AN | IND | POST | PRE | D16 | IDX | ABSW | ABSL,
    DATA_ALT = ALTERABLE & ~AN,
    MEM_ALT = DATA_ALT & ~DN,
    CONTROL_ALT = CONTROL & ~(PCD | PCX),
};

// How an instruction's operation size is found.
enum size_kind : uint8_t {
    UNSIZED, // no immediate operand, and no byte access to An
    BYTE,
    WORD,
    LONG,
    BITS_7_6,  // 00 byte, 01 word, 10 long
    BIT_8,     // 0 word, 1 long (adda, suba, cmpa)
};

// One form of instruction: the opcode words it matches, the modes its
// effective address may take, and its operands in the order they follow the
// opcode word:
//   I  an immediate of the operation size     W  a word     L  a long
//   E  the effective address of bits 5-0      D  move's destination, bits 11-6
//   B  a branch's displacement: a word when the opcode's byte is 00, a long when FF
//   C  movec's word, naming a control register
struct form {
    uint16_t mask, match;
    uint16_t modes;
    size_kind size;
    const char *operands;
};

// The CPU32's forms, a more particular one before a more general one that also
// matches it (cpu32_hidden_form checks that). What cpu32.h lists as the CPU32's
// missing instructions has no form here, and so is illegal; so have bkpt (4848),
// bgnd (4AFA) and illegal (4AFC).
const form forms[] = {
    {0xFFFF, 0x003C, 0, BYTE, "W"}, // ori to ccr
    {0xFFFF, 0x007C, 0, WORD, "W"}, // ori to sr
    {0xFFFF, 0x023C, 0, BYTE, "W"}, // andi to ccr
    {0xFFFF, 0x027C, 0, WORD, "W"}, // andi to sr
    {0xFFFF, 0x0A3C, 0, BYTE, "W"}, // eori to ccr
    {0xFFFF, 0x0A7C, 0, WORD, "W"}, // eori to sr
    {0xFFC0, 0x00C0, CONTROL, UNSIZED, "WE"}, // chk2.b, cmp2.b
    {0xFFC0, 0x02C0, CONTROL, UNSIZED, "WE"}, // chk2.w, cmp2.w
    {0xFFC0, 0x04C0, CONTROL, UNSIZED, "WE"}, // chk2.l, cmp2.l
    {0xFF00, 0x0000, DATA_ALT, BITS_7_6, "IE"},    // ori
    {0xFF00, 0x0200, DATA_ALT, BITS_7_6, "IE"},    // andi
    {0xFF00, 0x0400, DATA_ALT, BITS_7_6, "IE"},    // subi
    {0xFF00, 0x0600, DATA_ALT, BITS_7_6, "IE"},    // addi
    {0xFF00, 0x0A00, DATA_ALT, BITS_7_6, "IE"},    // eori
    {0xFF00, 0x0C00, DATA_NO_IMM, BITS_7_6, "IE"}, // cmpi
    {0xFFC0, 0x0800, DATA_NO_IMM, BYTE, "WE"},     // btst #
    {0xFFC0, 0x0840, DATA_ALT, BYTE, "WE"},        // bchg #
    {0xFFC0, 0x0880, DATA_ALT, BYTE, "WE"},        // bclr #
    {0xFFC0, 0x08C0, DATA_ALT, BYTE, "WE"},        // bset #
    {0xFF00, 0x0E00, MEM_ALT, BITS_7_6, "WE"},     // moves
    {0xF138, 0x0108, 0, UNSIZED, "W"},             // movep
    {0xF1C0, 0x0100, DATA, BYTE, "E"},             // btst dn
    {0xF1C0, 0x0140, DATA_ALT, BYTE, "E"},         // bchg dn
    {0xF1C0, 0x0180, DATA_ALT, BYTE, "E"},         // bclr dn
    {0xF1C0, 0x01C0, DATA_ALT, BYTE, "E"},         // bset dn

    {0xF1C0, 0x2040, ALL, LONG, "E"},  // movea.l
    {0xF1C0, 0x3040, ALL, WORD, "E"},  // movea.w
    {0xF000, 0x1000, ALL, BYTE, "ED"}, // move.b
    {0xF000, 0x2000, ALL, LONG, "ED"}, // move.l
    {0xF000, 0x3000, ALL, WORD, "ED"}, // move.w

    {0xFFC0, 0x40C0, DATA_ALT, WORD, "E"},          // move from sr
    {0xFF00, 0x4000, DATA_ALT, BITS_7_6, "E"},      // negx
    {0xF1C0, 0x4180, DATA, WORD, "E"},              // chk.w
    {0xF1C0, 0x4100, DATA, LONG, "E"},              // chk.l
    {0xFFF8, 0x49C0, 0, UNSIZED, ""},               // extb.l
    {0xF1C0, 0x41C0, CONTROL, UNSIZED, "E"},        // lea
    {0xFFC0, 0x42C0, DATA_ALT, WORD, "E"},          // move from ccr
    {0xFF00, 0x4200, DATA_ALT, BITS_7_6, "E"},      // clr
    {0xFFC0, 0x44C0, DATA, WORD, "E"},              // move to ccr
    {0xFF00, 0x4400, DATA_ALT, BITS_7_6, "E"},      // neg
    {0xFFC0, 0x46C0, DATA, WORD, "E"},              // move to sr
    {0xFF00, 0x4600, DATA_ALT, BITS_7_6, "E"},      // not
    {0xFFF8, 0x4808, 0, UNSIZED, "L"},              // link.l
    {0xFFC0, 0x4800, DATA_ALT, BYTE, "E"},          // nbcd
    {0xFFF8, 0x4840, 0, UNSIZED, ""},               // swap
    {0xFFC0, 0x4840, CONTROL, UNSIZED, "E"},        // pea
    {0xFFF8, 0x4880, 0, UNSIZED, ""},               // ext.w
    {0xFFF8, 0x48C0, 0, UNSIZED, ""},               // ext.l
    {0xFF80, 0x4880, CONTROL_ALT | PRE, UNSIZED, "WE"}, // movem to memory
    {0xFFC0, 0x4AC0, DATA_ALT, BYTE, "E"},          // tas
    {0xFF00, 0x4A00, ALL, BITS_7_6, "E"},           // tst
    {0xFFC0, 0x4C00, DATA, LONG, "WE"},             // mulu.l, muls.l
    {0xFFC0, 0x4C40, DATA, LONG, "WE"},             // divu.l, divs.l, divul.l, divsl.l
    {0xFF80, 0x4C80, CONTROL | POST, UNSIZED, "WE"}, // movem to registers
    {0xFFF0, 0x4E40, 0, UNSIZED, ""},               // trap
    {0xFFF8, 0x4E50, 0, UNSIZED, "W"},              // link.w
    {0xFFF8, 0x4E58, 0, UNSIZED, ""},               // unlk
    {0xFFF0, 0x4E60, 0, UNSIZED, ""},               // move usp
    {0xFFFF, 0x4E70, 0, UNSIZED, ""},               // reset
    {0xFFFF, 0x4E71, 0, UNSIZED, ""},               // nop
    {0xFFFF, 0x4E72, 0, UNSIZED, "W"},              // stop
    {0xFFFF, 0x4E73, 0, UNSIZED, ""},               // rte
    {0xFFFF, 0x4E74, 0, UNSIZED, "W"},              // rtd
    {0xFFFF, 0x4E75, 0, UNSIZED, ""},               // rts
    {0xFFFF, 0x4E76, 0, UNSIZED, ""},               // trapv
    {0xFFFF, 0x4E77, 0, UNSIZED, ""},               // rtr
    {0xFFFE, 0x4E7A, 0, UNSIZED, "C"},              // movec
    {0xFFC0, 0x4E80, CONTROL, UNSIZED, "E"},        // jsr
    {0xFFC0, 0x4EC0, CONTROL, UNSIZED, "E"},        // jmp

    {0xF0F8, 0x50C8, 0, UNSIZED, "W"},         // dbcc
    {0xF0FF, 0x50FA, 0, UNSIZED, "W"},         // trapcc.w
    {0xF0FF, 0x50FB, 0, UNSIZED, "L"},         // trapcc.l
    {0xF0FF, 0x50FC, 0, UNSIZED, ""},          // trapcc
    {0xF0C0, 0x50C0, DATA_ALT, BYTE, "E"},     // scc
    {0xF000, 0x5000, ALTERABLE, BITS_7_6, "E"}, // addq, subq
    {0xF000, 0x6000, 0, UNSIZED, "B"},         // bra, bsr, bcc
    {0xF100, 0x7000, 0, UNSIZED, ""},          // moveq

    {0xF1C0, 0x80C0, DATA, WORD, "E"},        // divu.w
    {0xF1C0, 0x81C0, DATA, WORD, "E"},        // divs.w
    {0xF1F0, 0x8100, 0, UNSIZED, ""},         // sbcd
    {0xF100, 0x8000, DATA, BITS_7_6, "E"},    // or to dn
    {0xF100, 0x8100, MEM_ALT, BITS_7_6, "E"}, // or to memory
    {0xF0C0, 0x90C0, ALL, BIT_8, "E"},        // suba
    {0xF130, 0x9100, 0, BITS_7_6, ""},        // subx
    {0xF100, 0x9000, ALL, BITS_7_6, "E"},     // sub to dn
    {0xF100, 0x9100, MEM_ALT, BITS_7_6, "E"}, // sub to memory
    {0xF0C0, 0xB0C0, ALL, BIT_8, "E"},        // cmpa
    {0xF138, 0xB108, 0, BITS_7_6, ""},        // cmpm
    {0xF100, 0xB000, ALL, BITS_7_6, "E"},     // cmp
    {0xF100, 0xB100, DATA_ALT, BITS_7_6, "E"}, // eor
    {0xF1C0, 0xC0C0, DATA, WORD, "E"},        // mulu.w
    {0xF1C0, 0xC1C0, DATA, WORD, "E"},        // muls.w
    {0xF1F0, 0xC100, 0, UNSIZED, ""},         // abcd
    {0xF1F8, 0xC140, 0, UNSIZED, ""},         // exg dx,dy
    {0xF1F8, 0xC148, 0, UNSIZED, ""},         // exg ax,ay
    {0xF1F8, 0xC188, 0, UNSIZED, ""},         // exg dx,ay
    {0xF100, 0xC000, DATA, BITS_7_6, "E"},    // and to dn
    {0xF100, 0xC100, MEM_ALT, BITS_7_6, "E"}, // and to memory
    {0xF0C0, 0xD0C0, ALL, BIT_8, "E"},        // adda
    {0xF130, 0xD100, 0, BITS_7_6, ""},        // addx
    {0xF100, 0xD000, ALL, BITS_7_6, "E"},     // add to dn
    {0xF100, 0xD100, MEM_ALT, BITS_7_6, "E"}, // add to memory
    {0xF8C0, 0xE0C0, MEM_ALT, WORD, "E"},     // shifts and rotates of memory
    {0xF000, 0xE000, 0, BITS_7_6, ""},        // shifts and rotates of dn
};

// Reads an instruction's words; past the bytes available it reads zeros and
// remembers that it did. The instruction lies at address on the board, from
// where the pc-relative modes count.
struct reader {
    const unsigned char *code;
    uint32_t available;
    uint32_t address = 0;
    uint32_t at = 0;

    uint16_t word()
    {
        uint32_t from = at;
        at += 2;
        return at <= available ? (uint16_t)(code[from] << 8 | code[from + 1]) : 0;
    }
    uint32_t longword()
    {
        uint32_t high = word();
        return high << 16 | word();
    }
    void skip(uint32_t bytes) { at += bytes; }
    bool whole() const { return at <= available; }
    uint32_t here() const { return address + at; }
};

// In bytes, or 0 for a size field that names none.
int operation_size(const form &f, uint16_t op)
{
    static const int sizes[] = {1, 2, 4, 0};
    switch (f.size) {
    case BYTE:
        return 1;
    case WORD:
        return 2;
    case BITS_7_6:
        return sizes[(op >> 6) & 3];
    case BIT_8:
        return op & 0x100 ? 4 : 2;
    default:
        return 4;
    }
}

uint32_t sign_extended(uint32_t value, int size)
{
    return size == 1 ? (uint32_t)(int8_t)value : size == 2 ? (uint32_t)(int16_t)value : value;
}

// Whether an operand of the mode (bits 5-3) and register (bits 2-0) is among
// modes, for an operation of size bytes: never a byte of an address register.
bool mode_taken(int mode, int reg, uint16_t modes, int size)
{
    int kind = mode < 7 ? mode : 7 + reg;
    return kind <= 11 && (modes & (1u << kind)) && !(kind == 1 && size == 1);
}

// An index extension word at r's place, and the address it makes of base for
// regs: the brief format (an 8-bit displacement and a scaled index) or the full
// one, of which the CPU32 takes a base displacement with the base or the index
// suppressed but no memory indirection (bits 2-0, and bit 3, clear) and no
// reserved base displacement size.
bool index_extension(reader &r, const cpu_registers &regs, uint32_t base, uint32_t *address)
{
    uint16_t ext = r.word();
    int reg = (ext >> 12) & 7;
    uint32_t index = ext & 0x8000 ? regs.a[reg] : regs.d[reg];
    if (!(ext & 0x800))
        index = sign_extended(index, 2);
    index <<= (ext >> 9) & 3;
    if (!(ext & 0x100)) {
        *address = base + index + sign_extended(ext & 0xFF, 1);
        return true;
    }
    int displacement = (ext >> 4) & 3;
    if ((ext & 0xF) != 0 || displacement == 0)
        return false;
    uint32_t bd = displacement == 2 ? sign_extended(r.word(), 2) : displacement == 3 ? r.longword() : 0;
    *address = (ext & 0x80 ? 0 : base) + (ext & 0x40 ? 0 : index) + bd;
    return true;
}

// Reads the operand of a mode and register from r: whether the form takes it
// (among modes, for an operation of size bytes), and for a control mode the
// address it names for regs in *address.
bool effective_address(reader &r, int mode, int reg, uint16_t modes, int size,
                       const cpu_registers &regs, uint32_t *address)
{
    if (!mode_taken(mode, reg, modes, size))
        return false;
    uint32_t here = r.here();
    switch (mode < 7 ? mode : 7 + reg) {
    case 2: // (An)
        *address = regs.a[reg];
        return true;
    case 5: // d16(An)
        *address = regs.a[reg] + sign_extended(r.word(), 2);
        return true;
    case 6:
        return index_extension(r, regs, regs.a[reg], address);
    case 7: // abs.w
        *address = sign_extended(r.word(), 2);
        return true;
    case 8: // abs.l
        *address = r.longword();
        return true;
    case 9: // d16(pc)
        *address = here + sign_extended(r.word(), 2);
        return true;
    case 10:
        return index_extension(r, regs, here, address);
    case 11: // immediate: a byte takes a word
        r.skip(size == 4 ? 4 : 2);
        return true;
    default:
        return true;
    }
}

// sfc, dfc, usp and vbr: the CPU32 has no other.
bool control_register(uint16_t ext)
{
    uint16_t reg = ext & 0xFFF;
    return reg == 0x000 || reg == 0x001 || reg == 0x800 || reg == 0x801;
}

// The registers that a measure of an instruction computes its addresses with.
const cpu_registers no_registers{};

bool operands(reader &r, uint16_t op, const form &f)
{
    int size = operation_size(f, op);
    if (size == 0)
        return false;
    uint32_t address;
    for (const char *o = f.operands; *o != 0; o++) {
        bool ok = true;
        switch (*o) {
        case 'I':
            r.skip(size == 4 ? 4 : 2);
            break;
        case 'W':
            r.skip(2);
            break;
        case 'L':
            r.skip(4);
            break;
        case 'E':
            ok = effective_address(r, (op >> 3) & 7, op & 7, f.modes, size, no_registers, &address);
            break;
        case 'D':
            ok = effective_address(r, (op >> 6) & 7, (op >> 9) & 7, DATA_ALT, size, no_registers,
                                   &address);
            break;
        case 'B':
            r.skip((op & 0xFF) == 0 ? 2 : (op & 0xFF) == 0xFF ? 4 : 0);
            break;
        case 'C':
            ok = control_register(r.word());
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

const form *form_of(uint16_t op)
{
    for (const form &f : forms)
        if ((op & f.mask) == f.match)
            return &f;
    return nullptr;
}

// Whether the form takes the opcode word: it matches, with a size it names and
// its effective addresses in modes that it has.
bool form_takes(const form &f, uint16_t op)
{
    int size = operation_size(f, op);
    if ((op & f.mask) != f.match || size == 0)
        return false;
    for (const char *o = f.operands; *o != 0; o++)
        if ((*o == 'E' && !mode_taken((op >> 3) & 7, op & 7, f.modes, size)) ||
            (*o == 'D' && !mode_taken((op >> 6) & 7, (op >> 9) & 7, DATA_ALT, size)))
            return false;
    return true;
}

// A form by its opcode bits, the match and the mask.
std::string form_name(const form &f)
{
    return hex_word(f.match, 4) + "/" + hex_word(f.mask, 4);
}

// The bytes of the instruction at address that can be read, up to most, word by word.
uint32_t fetch(uint32_t address, unsigned char *bytes, uint32_t most)
{
    uint32_t count = 0;
    while (count + 2 <= most && memory_read(address + count, 2, bytes + count) == MEM_OK)
        count += 2;
    return count;
}

uint32_t big_endian(const unsigned char *bytes, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; i++)
        value = value << 8 | bytes[i];
    return value;
}

// The bits of sr that the CPU32 has: T1, T0, S, the interrupt mask and the
// condition codes.
constexpr uint32_t SR_BITS = 0xE71F;

// Whether the condition of bits 11-8 of an opcode holds for the condition codes.
bool condition_holds(uint16_t op, uint32_t ccr)
{
    bool c = ccr & 1, v = ccr & 2, z = ccr & 4, n = ccr & 8;
    switch ((op >> 8) & 0xF) {
    case 0x0: return true;
    case 0x1: return false;
    case 0x2: return !c && !z; // hi
    case 0x3: return c || z;   // ls
    case 0x4: return !c;       // cc
    case 0x5: return c;        // cs
    case 0x6: return !z;       // ne
    case 0x7: return z;        // eq
    case 0x8: return !v;       // vc
    case 0x9: return v;        // vs
    case 0xA: return !n;       // pl
    case 0xB: return n;        // mi
    case 0xC: return n == v;   // ge
    case 0xD: return n != v;   // lt
    case 0xE: return !z && n == v; // gt
    default: return z || n != v;   // le
    }
}

// Reads count bytes of an operand at address, word-aligned when aligned is set,
// into bytes, telling *read: empty, or the fault of the read.
std::string read_operand(uint32_t address, uint32_t count, unsigned char *bytes, cpu32_read *read,
                         bool aligned = true)
{
    if (aligned && (address & 1))
        return "address error";
    *read = {address, count};
    return memory_read(address, count, bytes) == MEM_OK ? "" : "bus error";
}

// The instructions run here, each on the registers and its words read from r
// past the opcode word, op, telling what else it read in *read.
std::string bounds_check(cpu_registers *regs, reader &r, uint16_t op, cpu32_read *read)
{
    uint16_t ext = r.word();
    int size = 1 << ((op >> 9) & 3);
    uint32_t address = 0;
    bool valid = effective_address(r, (op >> 3) & 7, op & 7, CONTROL, size, *regs, &address);
    if (!r.whole())
        return "bus error";
    if (!valid)
        return "illegal instruction";
    unsigned char bytes[8];
    std::string fault = read_operand(address, 2 * (uint32_t)size, bytes, read, size > 1);
    if (!fault.empty())
        return fault;
    uint32_t lower = big_endian(bytes, size), upper = big_endian(bytes + size, size);
    int reg = (ext >> 12) & 7;
    uint32_t value, mask = size == 4 ? 0xFFFFFFFF : (1u << (8 * size)) - 1;
    if (ext & 0x8000) {
        value = regs->a[reg];
        lower = sign_extended(lower, size);
        upper = sign_extended(upper, size);
        mask = 0xFFFFFFFF;
    } else {
        value = regs->d[reg] & mask;
    }
    bool equal = value == lower || value == upper;
    bool out = ((value - lower) & mask) > ((upper - lower) & mask);
    regs->sr = (regs->sr & ~0x5u) | (equal ? 0x4 : 0) | (out ? 0x1 : 0);
    if (out && (ext & 0x800))
        return "CHK instruction";
    regs->pc += r.at;
    return "";
}

std::string trap_on_condition(cpu_registers *regs, reader &r, uint16_t op, cpu32_read *)
{
    r.skip((op & 7) == 2 ? 2 : (op & 7) == 3 ? 4 : 0);
    if (!r.whole())
        return "bus error";
    if (condition_holds(op, regs->sr))
        return "TRAPcc instruction";
    regs->pc += r.at;
    return "";
}

std::string trap_on_overflow(cpu_registers *regs, reader &, uint16_t, cpu32_read *)
{
    if (regs->sr & 2)
        return "TRAPV instruction";
    regs->pc += 2;
    return "";
}

std::string return_restoring_codes(cpu_registers *regs, reader &, uint16_t, cpu32_read *read)
{
    unsigned char frame[6];
    std::string fault = read_operand(regs->a[7], sizeof frame, frame, read);
    uint32_t pc = big_endian(frame + 2, 4);
    if (fault.empty() && (pc & 1))
        fault = "address error";
    if (!fault.empty())
        return fault;
    regs->sr = (regs->sr & ~0xFFu) | (frame[1] & 0x1F);
    regs->pc = pc;
    regs->a[7] += sizeof frame;
    return "";
}

std::string return_from_exception(cpu_registers *regs, reader &, uint16_t, cpu32_read *read)
{
    if (!(regs->sr & CPU_SR_SUPERVISOR))
        return "privilege violation";
    unsigned char frame[8]; // sr, pc, and the format with the vector's offset
    std::string fault = read_operand(regs->a[7], sizeof frame, frame, read);
    if (!fault.empty())
        return fault;
    int format = frame[6] >> 4;
    if (format != 0 && format != 2)
        return "format error";
    uint32_t pc = big_endian(frame + 2, 4);
    if (pc & 1)
        return "address error";
    regs->sr = big_endian(frame, 2) & SR_BITS;
    regs->pc = pc;
    regs->a[7] += format == 0 ? 8 : 12;
    return "";
}

// move to sr, and ori, andi and eori to sr: privileged, and sr keeps only the
// CPU32's bits (the engine's 68020 would take bit 12 for its master state).
std::string move_to_status(cpu_registers *regs, reader &r, uint16_t op, cpu32_read *read)
{
    if (!(regs->sr & CPU_SR_SUPERVISOR))
        return "privilege violation";
    int mode = (op >> 3) & 7, reg = op & 7;
    uint32_t address = 0, value = regs->d[reg] & 0xFFFF;
    if (mode == 7 && reg == 4) { // immediate
        value = r.word();
    } else if (mode == 3 || mode == 4) { // (An)+, -(An)
        address = regs->a[reg] - (mode == 4 ? 2 : 0);
    } else if (mode != 0 && !effective_address(r, mode, reg, DATA, 2, *regs, &address)) {
        return "illegal instruction";
    }
    if (!r.whole())
        return "bus error";
    if (mode != 0 && !(mode == 7 && reg == 4)) {
        unsigned char bytes[2];
        std::string fault = read_operand(address, 2, bytes, read);
        if (!fault.empty())
            return fault;
        value = big_endian(bytes, 2);
        if (mode == 3 || mode == 4)
            regs->a[reg] = mode == 3 ? address + 2 : address;
    }
    regs->sr = value & SR_BITS;
    regs->pc += r.at;
    return "";
}

std::string logic_to_status(cpu_registers *regs, reader &r, uint16_t op, cpu32_read *)
{
    if (!(regs->sr & CPU_SR_SUPERVISOR))
        return "privilege violation";
    uint32_t value = r.word();
    if (!r.whole())
        return "bus error";
    uint32_t sr = regs->sr;
    sr = op == 0x007C ? sr | value : op == 0x027C ? sr & value : sr ^ value;
    regs->sr = sr & SR_BITS;
    regs->pc += r.at;
    return "";
}

struct board_run {
    uint16_t mask, match;
    std::string (*run)(cpu_registers *regs, reader &r, uint16_t op, cpu32_read *read);
    bool writes_sr;
};

const board_run board_runs[] = {
    {0xFFC0, 0x00C0, bounds_check, false},           // chk2.b, cmp2.b
    {0xFFC0, 0x02C0, bounds_check, false},           // chk2.w, cmp2.w
    {0xFFC0, 0x04C0, bounds_check, false},           // chk2.l, cmp2.l
    {0xF0FF, 0x50FA, trap_on_condition, false},      // trapcc.w
    {0xF0FF, 0x50FB, trap_on_condition, false},      // trapcc.l
    {0xF0FF, 0x50FC, trap_on_condition, false},      // trapcc
    {0xFFFF, 0x4E73, return_from_exception, true},   // rte
    {0xFFFF, 0x4E76, trap_on_overflow, false},       // trapv
    {0xFFFF, 0x4E77, return_restoring_codes, false}, // rtr
    {0xFFC0, 0x46C0, move_to_status, true},          // move to sr
    {0xFFFF, 0x007C, logic_to_status, true},         // ori to sr
    {0xFFFF, 0x027C, logic_to_status, true},         // andi to sr
    {0xFFFF, 0x0A7C, logic_to_status, true},         // eori to sr
};

// The instructions that change the flow of control, for the trace on it, besides
// those that write sr: always, or when taken, by the registers they began with.
struct flow_change {
    uint16_t mask, match;
    bool (*taken)(uint16_t op, const cpu_registers &before);
};

// bcc: when its condition holds.
bool branch_taken(uint16_t op, const cpu_registers &before)
{
    return condition_holds(op, before.sr);
}

// dbcc: when its condition does not hold and the low word of its counter,
// counted down, is not -1.
bool decrement_taken(uint16_t op, const cpu_registers &before)
{
    return !condition_holds(op, before.sr) && (before.d[op & 7] & 0xFFFF) != 0;
}

const flow_change flow_changes[] = {
    {0xFF00, 0x6000, nullptr},         // bra
    {0xFF00, 0x6100, nullptr},         // bsr
    {0xF000, 0x6000, branch_taken},    // bcc
    {0xF0F8, 0x50C8, decrement_taken}, // dbcc
    {0xFFC0, 0x4EC0, nullptr},         // jmp
    {0xFFC0, 0x4E80, nullptr},         // jsr
    {0xFFFE, 0x4E74, nullptr},         // rtd, rts
    {0xFFFF, 0x4E77, nullptr},         // rtr
};

const board_run *board_run_of(uint16_t op)
{
    for (const board_run &b : board_runs)
        if ((op & b.mask) == b.match)
            return &b;
    return nullptr;
}

// The longest instruction run here: a chk2 or cmp2 with a full-format index and
// a long base displacement.
constexpr uint32_t LONGEST_RUN_HERE = 10;

} // namespace

bool cpu32_board_runs(uint16_t op)
{
    return board_run_of(op) != nullptr;
}

bool cpu32_changes_flow(uint16_t op, const cpu_registers &before)
{
    const board_run *b = board_run_of(op);
    if (b != nullptr && b->writes_sr)
        return true;
    for (const flow_change &f : flow_changes)
        if ((op & f.mask) == f.match)
            return f.taken == nullptr || f.taken(op, before);
    return false;
}

std::string cpu32_run(cpu_registers *regs, cpu32_read *read)
{
    *read = {0, 0};
    unsigned char code[LONGEST_RUN_HERE];
    reader r{code, fetch(regs->pc, code, sizeof code), regs->pc};
    uint16_t op = r.word();
    if (!r.whole())
        return "bus error";
    const board_run *b = board_run_of(op);
    if (b == nullptr)
        return "illegal instruction";
    return b->run(regs, r, op, read);
}

std::string cpu32_check(const unsigned char *code, uint32_t available, uint32_t *length)
{
    *length = 0;
    reader r{code, available};
    uint16_t op = r.word();
    if (!r.whole())
        return "";
    if (op >> 12 == 0xA)
        return "line 1010 emulator";
    if (op >> 12 == 0xF)
        return (op & 0xFFC0) == 0xF800 ? "" : "line 1111 emulator";
    const form *f = form_of(op);
    bool ok = f != nullptr && operands(r, op, *f);
    if (!r.whole())
        return "";
    if (!ok)
        return "illegal instruction";
    *length = r.at;
    return "";
}

std::string cpu32_hidden_form()
{
    for (uint32_t op = 0; op <= 0xFFFF; op++) {
        const form *first = form_of((uint16_t)op);
        if (first == nullptr)
            continue;
        for (const form *f = first + 1; f < std::end(forms); f++)
            if (form_takes(*f, (uint16_t)op))
                return hex_word(op, 4) + ": the form " + form_name(*f) + " takes it, " +
                       form_name(*first) + " matches it first";
    }
    return "";
}
