// Instructions per call of the board's floating-point routines, on the engine
// that boardsim runs them on (Unicorn's 68020, cpu.h): + * / of float, double
// and long double, and every conversion between the integer types (int and
// unsigned of 32 and 64 bits, which gcc widens char and short to) and the
// three formats, and between the formats. Each routine is called as gcc calls
// it, from the kernel directory's libgcc.a and, with -before, from another
// build's archive beside it, and its instructions are counted from its first to
// its return. Operands are random: for + * / normal values of nearby
// magnitudes; for a conversion from or to an integer the small ones (1 to 255)
// apart from those of every bit length, within the integer's range. Results that are not the host's (IEEE's, and the x87's for
// long double, whose normal values are the m68k's) are counted too.
//
//   soft_float_bench [-root DIR] [-before LIBGCC] [-calls N]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unicorn/unicorn.h>
#include <vector>

#include "elf_file.h"
#include "options.h"
#include "runner.h"

namespace {

std::string option_root, option_before;
int32_t option_calls = 2000;

const option_row options[] = {
    {"root", "s", &option_root, "installation root (default: this build's)"},
    {"before", "s", &option_before, "another build's libgcc.a to compare with"},
    {"calls", "i", &option_calls, "Calls per routine and operands"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The routines from TEXT up to STACK_BOTTOM, the stack from there up to STACK,
// and a long double's result at RESULT. Each call returns to RETURN: the engine
// stops there before it runs.
constexpr uint32_t TEXT = 0x10000, STACK_BOTTOM = 0x100000, STACK = 0x1F0000, RESULT = 0x1F8000,
                   MEMORY = 0x200000;
constexpr uint32_t RETURN = 0x1000;

enum kind { S32, U32, S64, U64, FLOAT, DOUBLE, LONG_DOUBLE };

// Which operands a routine is measured on: for + * /, normal values of nearby
// magnitudes; from an integer, 1 to 255 or of any bit length; to an integer,
// values from 1 to 255 or from 1 to its range's end; between formats, normal
// values of the narrower one's range.
enum operands { NEARBY, SMALL, ANY };

struct routine {
    const char *name;
    kind from, to;
    char op; // + * /, or 0 for a conversion
};

const routine routines[] = {
    {"__addsf3", FLOAT, FLOAT, '+'},
    {"__mulsf3", FLOAT, FLOAT, '*'},
    {"__divsf3", FLOAT, FLOAT, '/'},
    {"__adddf3", DOUBLE, DOUBLE, '+'},
    {"__muldf3", DOUBLE, DOUBLE, '*'},
    {"__divdf3", DOUBLE, DOUBLE, '/'},
    {"__addxf3", LONG_DOUBLE, LONG_DOUBLE, '+'},
    {"__mulxf3", LONG_DOUBLE, LONG_DOUBLE, '*'},
    {"__divxf3", LONG_DOUBLE, LONG_DOUBLE, '/'},
    {"__floatsisf", S32, FLOAT, 0},
    {"__floatunsisf", U32, FLOAT, 0},
    {"__floatdisf", S64, FLOAT, 0},
    {"__floatundisf", U64, FLOAT, 0},
    {"__floatsidf", S32, DOUBLE, 0},
    {"__floatunsidf", U32, DOUBLE, 0},
    {"__floatdidf", S64, DOUBLE, 0},
    {"__floatundidf", U64, DOUBLE, 0},
    {"__floatsixf", S32, LONG_DOUBLE, 0},
    {"__floatunsixf", U32, LONG_DOUBLE, 0},
    {"__floatdixf", S64, LONG_DOUBLE, 0},
    {"__floatundixf", U64, LONG_DOUBLE, 0},
    {"__fixsfsi", FLOAT, S32, 0},
    {"__fixunssfsi", FLOAT, U32, 0},
    {"__fixsfdi", FLOAT, S64, 0},
    {"__fixunssfdi", FLOAT, U64, 0},
    {"__fixdfsi", DOUBLE, S32, 0},
    {"__fixunsdfsi", DOUBLE, U32, 0},
    {"__fixdfdi", DOUBLE, S64, 0},
    {"__fixunsdfdi", DOUBLE, U64, 0},
    {"__fixxfsi", LONG_DOUBLE, S32, 0},
    {"__fixunsxfsi", LONG_DOUBLE, U32, 0},
    {"__fixxfdi", LONG_DOUBLE, S64, 0},
    {"__fixunsxfdi", LONG_DOUBLE, U64, 0},
    {"__extendsfdf2", FLOAT, DOUBLE, 0},
    {"__truncdfsf2", DOUBLE, FLOAT, 0},
    {"__extendsfxf2", FLOAT, LONG_DOUBLE, 0},
    {"__extenddfxf2", DOUBLE, LONG_DOUBLE, 0},
    {"__truncxfsf2", LONG_DOUBLE, FLOAT, 0},
    {"__truncxfdf2", LONG_DOUBLE, DOUBLE, 0},
};

bool is_integer(kind k)
{
    return k <= U64;
}

bool is_signed(kind k)
{
    return k == S32 || k == S64;
}

int integer_bits(kind k)
{
    return k == S32 || k == U32 ? 32 : 64;
}

[[noreturn]] void fail(const std::string &why)
{
    fprintf(stderr, "soft_float_bench: %s\n", why.c_str());
    exit(1);
}

std::string default_root()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string exe(self, n > 0 ? n : 0);
    return exe.substr(0, exe.rfind('/')) + "/../root";
}

// An executable of the routines alone, from the archive.
std::string link_routines(const std::string &dir, const std::string &name,
                          const std::string &archive)
{
    std::string out = dir + "/" + name + ".elf";
    char text[32];
    snprintf(text, sizeof text, "-Wl,-Ttext=0x%X", (unsigned)TEXT);
    std::vector<std::string> words = {VEK_M68K_GCC, "-mcpu=cpu32", "-nostdlib", "-static",
                                      "-Wl,--build-id=none", text, "-Wl,-e,0", "-o", out};
    for (const routine &r : routines)
        words.push_back(std::string("-Wl,-u,") + r.name);
    words.push_back(archive);
    if (runner_run(words) != 0)
        fail("cannot link " + out + " from " + archive);
    return out;
}

struct engine {
    uc_engine *uc = nullptr;
    elf_file elf;
    uint64_t counted = 0;
};

void count_instruction(uc_engine *, uint64_t, uint32_t, void *counted)
{
    ++*(uint64_t *)counted;
}

void load(engine &e, const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> image((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    std::string error;
    if (!elf_read(image, &e.elf, &error))
        fail("cannot read " + path + " " + error);
    uc_hook hook;
    if (uc_open(UC_ARCH_M68K, UC_MODE_BIG_ENDIAN, &e.uc) != UC_ERR_OK ||
        uc_ctl_set_cpu_model(e.uc, UC_CPU_M68K_M68020) != UC_ERR_OK ||
        uc_mem_map(e.uc, 0, MEMORY, UC_PROT_ALL) != UC_ERR_OK ||
        uc_hook_add(e.uc, &hook, UC_HOOK_CODE, (void *)count_instruction, &e.counted, 1, 0) !=
            UC_ERR_OK)
        fail("no 68k engine");
    for (const elf_section &s : e.elf.sections) {
        if (!(s.flags & ELF_SHF_ALLOC))
            continue;
        if (s.addr < TEXT || (uint64_t)s.addr + s.size > STACK_BOTTOM)
            fail(path + ": section " + s.name + " lies outside the memory for the routines");
        if (!s.bytes.empty())
            uc_mem_write(e.uc, s.addr, s.bytes.data(), s.bytes.size());
    }
}

uint32_t address_of(const engine &e, const char *name)
{
    for (const elf_symbol &s : e.elf.symbols)
        if (s.name == name)
            return s.value;
    fail(std::string("no ") + name);
}

// A value of a kind, as its bits: an integer's or a float's or double's in
// bits, a long double's mantissa in bits and its sign and exponent in top.
struct value {
    uint64_t bits;
    uint16_t top;

    bool operator==(const value &) const = default;
};

// The words that gcc pushes for a value of the kind, first to last.
void push_words(std::vector<uint32_t> &words, kind k, value v)
{
    switch (k) {
    case S32:
    case U32:
    case FLOAT:
        words.push_back((uint32_t)v.bits);
        break;
    case LONG_DOUBLE:
        words.push_back((uint32_t)v.top << 16);
        [[fallthrough]];
    default:
        words.push_back((uint32_t)(v.bits >> 32));
        words.push_back((uint32_t)v.bits);
    }
}

void put_long(std::vector<unsigned char> &stack, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        stack.push_back((unsigned char)(value >> shift));
}

uint32_t big_endian_at(const unsigned char *bytes)
{
    return (uint32_t)bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// A call of the routine with the argument words on the stack (and a1 at the
// result for a long double): its instructions, and its result.
uint64_t call(engine &e, uint32_t address, const std::vector<uint32_t> &arguments, kind result,
              value *got)
{
    std::vector<unsigned char> stack;
    put_long(stack, RETURN);
    for (uint32_t word : arguments)
        put_long(stack, word);
    uint32_t sp = STACK - 64, a1 = RESULT;
    uc_mem_write(e.uc, sp, stack.data(), stack.size());
    uc_reg_write(e.uc, UC_M68K_REG_A7, &sp);
    uc_reg_write(e.uc, UC_M68K_REG_A1, &a1);
    e.counted = 0;
    if (uc_emu_start(e.uc, address, RETURN, 0, 0) != UC_ERR_OK)
        fail("the routine faulted");
    uint32_t d0 = 0, d1 = 0, pc = 0;
    uc_reg_read(e.uc, UC_M68K_REG_PC, &pc);
    if (pc != RETURN)
        fail("the routine did not return");
    uc_reg_read(e.uc, UC_M68K_REG_D0, &d0);
    uc_reg_read(e.uc, UC_M68K_REG_D1, &d1);
    if (result == LONG_DOUBLE) {
        unsigned char bytes[12];
        uc_mem_read(e.uc, RESULT, bytes, sizeof bytes);
        *got = {(uint64_t)big_endian_at(bytes + 4) << 32 | big_endian_at(bytes + 8),
                (uint16_t)(bytes[0] << 8 | bytes[1])};
    } else if (result == S64 || result == U64 || result == DOUBLE) {
        *got = {(uint64_t)d0 << 32 | d1, 0};
    } else {
        *got = {d0, 0};
    }
    return e.counted;
}

// The host's own floating-point values: float and double are IEEE's, and long
// double the x87's, of the same mantissa and exponent as the m68k's.
template <typename T, typename B> T of_bits(B bits)
{
    T x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

long double host_long_double(value v)
{
    unsigned char bytes[sizeof(long double)] = {};
    memcpy(bytes, &v.bits, 8);
    memcpy(bytes + 8, &v.top, 2);
    long double x;
    memcpy(&x, bytes, sizeof x);
    return x;
}

value of_long_double(long double x)
{
    unsigned char bytes[sizeof(long double)];
    memcpy(bytes, &x, sizeof bytes);
    value v{};
    memcpy(&v.bits, bytes, 8);
    memcpy(&v.top, bytes + 8, 2);
    return v;
}

// Every value a routine takes or gives, as the host's long double: exact for
// each kind of value.
long double host_of(kind k, value v)
{
    switch (k) {
    case S32: return (int32_t)v.bits;
    case U32: return (uint32_t)v.bits;
    case S64: return (int64_t)v.bits;
    case U64: return v.bits;
    case FLOAT: return of_bits<float>((uint32_t)v.bits);
    case DOUBLE: return of_bits<double>(v.bits);
    default: return host_long_double(v);
    }
}

// The host's conversion of a long double that holds a value of the kind from,
// exactly, to the kind to, rounded once, truncated for an integer.
value host_converted(kind from, value v, kind to)
{
    switch (to) {
    case S32: return {(uint32_t)(int32_t)host_of(from, v), 0};
    case U32: return {(uint32_t)host_of(from, v), 0};
    case S64: return {(uint64_t)(int64_t)host_of(from, v), 0};
    case U64: return {(uint64_t)host_of(from, v), 0};
    default: break;
    }
    // Integers and long doubles become float or double by one rounding, not two.
    auto narrowed = [&](auto type_value) {
        using T = decltype(type_value);
        switch (from) {
        case S32: return (T)(int32_t)v.bits;
        case U32: return (T)(uint32_t)v.bits;
        case S64: return (T)(int64_t)v.bits;
        case U64: return (T)v.bits;
        default: return (T)host_of(from, v);
        }
    };
    if (to == FLOAT)
        return {of_bits<uint32_t>(narrowed(0.0f)), 0};
    if (to == DOUBLE)
        return {of_bits<uint64_t>(narrowed(0.0)), 0};
    return of_long_double(host_of(from, v));
}

value host_result(char op, kind k, value a, value b)
{
    auto computed = [op](auto x, auto y) { return op == '+' ? x + y : op == '*' ? x * y : x / y; };
    if (k == FLOAT)
        return {of_bits<uint32_t>(computed(of_bits<float>((uint32_t)a.bits), of_bits<float>((uint32_t)b.bits))), 0};
    if (k == DOUBLE)
        return {of_bits<uint64_t>(computed(of_bits<double>(a.bits), of_bits<double>(b.bits))), 0};
    return of_long_double(computed(host_long_double(a), host_long_double(b)));
}

// A normal value of the format with a random fraction and sign and the power of
// two exponent.
value normal(std::mt19937_64 &rng, kind k, int exponent, bool negative)
{
    switch (k) {
    case FLOAT:
        return {(uint64_t)negative << 31 | (uint64_t)(exponent + 127) << 23 | (rng() & 0x7FFFFF), 0};
    case DOUBLE:
        return {(uint64_t)negative << 63 | (uint64_t)(exponent + 1023) << 52 | (rng() & ((1ULL << 52) - 1)), 0};
    default:
        return {rng() | 1ULL << 63, (uint16_t)(negative << 15 | (exponent + 16383))};
    }
}

// An integer of the kind and of bits significant bits, random below its top bit.
value integer(std::mt19937_64 &rng, kind k, int bits)
{
    uint64_t magnitude = 1ULL << (bits - 1) | (rng() & ((1ULL << (bits - 1)) - 1));
    if (is_signed(k) && (rng() & 1))
        magnitude = 0 - magnitude;
    return {integer_bits(k) == 32 ? (uint32_t)magnitude : magnitude, 0};
}

// An operand of the routine, by the operands measured.
value operand(std::mt19937_64 &rng, const routine &r, operands which)
{
    if (r.op != 0) // within 16 of 1
        return normal(rng, r.from, (int)(rng() % 33) - 16, rng() & 1);
    if (is_integer(r.from)) {
        int most = integer_bits(r.from) - is_signed(r.from);
        return integer(rng, r.from, which == SMALL ? 1 + (int)(rng() % 8) : 1 + (int)(rng() % most));
    }
    if (is_integer(r.to)) { // from 1 to the integer's range's end
        int most = integer_bits(r.to) - is_signed(r.to);
        int exponent = (int)(rng() % (which == SMALL ? 8 : most));
        return normal(rng, r.from, exponent, is_signed(r.to) && (rng() & 1));
    }
    kind narrow = r.from == FLOAT || r.to == FLOAT ? FLOAT : DOUBLE;
    int range = narrow == FLOAT ? 126 : 1022;
    return normal(rng, r.from, (int)(rng() % (2 * range + 1)) - range, rng() & 1);
}

struct figures {
    double instructions;
    int wrong;
};

figures measure(engine &e, const routine &r, operands which)
{
    std::mt19937_64 rng(63);
    uint32_t address = address_of(e, r.name);
    uint64_t total = 0;
    int wrong = 0;
    for (int i = 0; i < option_calls; i++) {
        value a = operand(rng, r, which), b = operand(rng, r, which), got;
        std::vector<uint32_t> words;
        push_words(words, r.from, a);
        if (r.op != 0)
            push_words(words, r.from, b);
        total += call(e, address, words, r.to, &got);
        value expected = r.op != 0 ? host_result(r.op, r.from, a, b) : host_converted(r.from, a, r.to);
        wrong += !(got == expected);
    }
    return {(double)total / option_calls, wrong};
}

const char *operands_name(const routine &r, operands which)
{
    if (r.op != 0)
        return "nearby";
    if (which == SMALL)
        return "1..255";
    return is_integer(r.from) ? "any bits" : is_integer(r.to) ? "in range" : "normal";
}

void print_line(const routine &r, operands which, engine &after, engine *before)
{
    figures now = measure(after, r, which);
    printf("%-14s %-9s", r.name, operands_name(r, which));
    if (before != nullptr) {
        figures old = measure(*before, r, which);
        printf(" %9.1f %9.1f %6.2f %6d", old.instructions, now.instructions,
               now.instructions / old.instructions, old.wrong);
    } else {
        printf(" %9.1f", now.instructions);
    }
    printf(" %6d\n", now.wrong);
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse_args(options, argv + 1).empty() || option_calls <= 0) {
        usage(options, argv, "");
        return 1;
    }
    if (option_root.empty())
        option_root = default_root();
    char pattern[] = "/tmp/soft-float-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        fail("no temporary directory");
    std::string dir = pattern;
    engine after, before;
    load(after, link_routines(dir, "after", option_root + "/332lib/libgcc.a"));
    if (!option_before.empty())
        load(before, link_routines(dir, "before", option_before));
    runner_run({"rm", "-rf", dir});

    printf("instructions per call, %d calls each; results not the host's\n", option_calls);
    if (!option_before.empty())
        printf("%-14s %-9s %9s %9s %6s %6s %6s\n", "routine", "operands", "before", "after", "ratio",
               "before", "after");
    else
        printf("%-14s %-9s %9s %6s\n", "routine", "operands", "board's", "");
    for (const routine &r : routines) {
        if (r.op == 0 && (is_integer(r.from) || is_integer(r.to)))
            print_line(r, SMALL, after, option_before.empty() ? nullptr : &before);
        print_line(r, r.op != 0 ? NEARBY : ANY, after, option_before.empty() ? nullptr : &before);
    }
    uc_close(after.uc);
    if (before.uc != nullptr)
        uc_close(before.uc);
    return 0;
}
