// Instructions per operation of the board's soft-float routines, on the engine
// that boardsim runs them on (Unicorn's 68020, cpu.h), for float and double
// + * / and long double /: the kernel directory's libgcc.a against the same
// archive with Debian's members of float and double arithmetic put back in
// front of it (the routines it used to take from Debian). Each routine is
// called as gcc calls it, on random normal operands of nearby magnitudes, and
// its instructions are counted from its first to its return; float and double
// results that are not the host's (IEEE's) are counted too.
//
//   soft_float_bench [-root DIR] [-pairs N]
#include <sys/stat.h>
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

std::string option_root;
int32_t option_pairs = 2000;

const option_row options[] = {
    {"root", "s", &option_root, "installation root (default: this build's)"},
    {"pairs", "i", &option_pairs, "Operand pairs per operation"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Debian's members of float and double arithmetic, and the one they call.
const char *const debian_members[] = {"_float.o", "_double.o", "_floatex.o"};

// The routines from TEXT up to STACK_BOTTOM, the stack from there up to STACK,
// and a long double's result at RESULT. Each call returns to RETURN: the engine
// stops there before it runs.
constexpr uint32_t TEXT = 0x10000, STACK_BOTTOM = 0x100000, STACK = 0x1F0000, RESULT = 0x1F8000,
                   MEMORY = 0x200000;
constexpr uint32_t RETURN = 0x1000;

enum kind { FLOAT, DOUBLE, LONG_DOUBLE };

struct operation {
    const char *routine;
    kind type;
    char op;
};

const operation operations[] = {
    {"__addsf3", FLOAT, '+'},  {"__mulsf3", FLOAT, '*'},  {"__divsf3", FLOAT, '/'},
    {"__adddf3", DOUBLE, '+'}, {"__muldf3", DOUBLE, '*'}, {"__divdf3", DOUBLE, '/'},
    {"__divxf3", LONG_DOUBLE, '/'},
};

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

// An executable of the routines alone, the objects before the board's libgcc.a.
std::string link_routines(const std::string &dir, const std::string &name,
                          const std::vector<std::string> &objects)
{
    std::string out = dir + "/" + name + ".elf";
    char text[32];
    snprintf(text, sizeof text, "-Wl,-Ttext=0x%X", (unsigned)TEXT);
    std::vector<std::string> words = {VEK_M68K_GCC, "-mcpu=cpu32", "-nostdlib", "-static",
                                      "-Wl,--build-id=none", text, "-Wl,-e,0", "-o", out};
    for (const operation &o : operations)
        words.push_back(std::string("-Wl,-u,") + o.routine);
    words.insert(words.end(), objects.begin(), objects.end());
    words.push_back(option_root + "/332lib/libgcc.a");
    if (runner_run(words) != 0)
        fail("cannot link " + out);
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

void put_long(std::vector<unsigned char> &stack, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        stack.push_back((unsigned char)(value >> shift));
}

// A call of the routine with the argument words on the stack (and a1 at the
// result for a long double): its instructions, and d0:d1 after it.
uint64_t call(engine &e, uint32_t routine, const std::vector<uint32_t> &arguments, uint64_t *d0d1)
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
    if (uc_emu_start(e.uc, routine, RETURN, 0, 0) != UC_ERR_OK)
        fail("the routine faulted");
    uint32_t d0 = 0, d1 = 0, pc = 0;
    uc_reg_read(e.uc, UC_M68K_REG_PC, &pc);
    if (pc != RETURN)
        fail("the routine did not return");
    uc_reg_read(e.uc, UC_M68K_REG_D0, &d0);
    uc_reg_read(e.uc, UC_M68K_REG_D1, &d1);
    *d0d1 = (uint64_t)d0 << 32 | d1;
    return e.counted;
}

template <typename T, typename B> T of_bits(B bits)
{
    T value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

template <typename T> T host_result(char op, T a, T b)
{
    return op == '+' ? a + b : op == '*' ? a * b : a / b;
}

// A random normal value's bits: a random fraction and sign, of an exponent
// within 16 of 1.
uint64_t random_bits(std::mt19937_64 &rng, kind type)
{
    int exponent = (int)(rng() % 33) - 16;
    uint64_t sign = rng() & 1;
    switch (type) {
    case FLOAT:
        return sign << 31 | (uint64_t)(exponent + 127) << 23 | (rng() & 0x7FFFFF);
    case DOUBLE:
        return sign << 63 | (uint64_t)(exponent + 1023) << 52 | (rng() & ((1ULL << 52) - 1));
    default: // the sign and exponent word and the mantissa's high word
        return (sign << 15 | (uint64_t)(exponent + 16383)) << 32 | 0x80000000U | (uint32_t)rng();
    }
}

std::vector<uint32_t> arguments_of(kind type, uint64_t a, uint64_t b, uint32_t low_a, uint32_t low_b)
{
    switch (type) {
    case FLOAT:
        return {(uint32_t)a, (uint32_t)b};
    case DOUBLE:
        return {(uint32_t)(a >> 32), (uint32_t)a, (uint32_t)(b >> 32), (uint32_t)b};
    default:
        return {(uint32_t)(a >> 32) << 16, (uint32_t)a, low_a, (uint32_t)(b >> 32) << 16,
                (uint32_t)b, low_b};
    }
}

struct figures {
    double instructions;
    int wrong;
};

figures measure(engine &e, const operation &o)
{
    std::mt19937_64 rng(54);
    uint32_t routine = address_of(e, o.routine);
    uint64_t total = 0;
    int wrong = 0;
    for (int i = 0; i < option_pairs; i++) {
        uint64_t a = random_bits(rng, o.type), b = random_bits(rng, o.type), result;
        total += call(e, routine, arguments_of(o.type, a, b, (uint32_t)rng(), (uint32_t)rng()), &result);
        if (o.type == FLOAT)
            wrong += (uint32_t)(result >> 32) !=
                     of_bits<uint32_t>(host_result(o.op, of_bits<float>((uint32_t)a), of_bits<float>((uint32_t)b)));
        else if (o.type == DOUBLE)
            wrong += result != of_bits<uint64_t>(host_result(o.op, of_bits<double>(a), of_bits<double>(b)));
    }
    return {(double)total / option_pairs, wrong};
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse_args(options, argv + 1).empty() || option_pairs <= 0) {
        usage(options, argv, "");
        return 1;
    }
    if (option_root.empty())
        option_root = default_root();
    char pattern[] = "/tmp/soft-float-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        fail("no temporary directory");
    std::string dir = pattern, debian_dir = dir + "/debian", libgcc;
    if (runner_run_capture_output({VEK_M68K_GCC, "-mcpu=cpu32", "-print-libgcc-file-name"}, &libgcc) != 0)
        fail("no Debian libgcc");
    libgcc.erase(libgcc.find_last_not_of('\n') + 1);
    std::vector<std::string> extract = {VEK_M68K_AR, "x", "--output", debian_dir, libgcc}, members;
    for (const char *member : debian_members) {
        extract.push_back(member);
        members.push_back(debian_dir + "/" + member);
    }
    if (mkdir(debian_dir.c_str(), 0700) != 0 || runner_run(extract) != 0)
        fail("cannot take Debian's members out of " + libgcc);
    engine before, after;
    load(before, link_routines(dir, "before", members));
    load(after, link_routines(dir, "after", {}));
    runner_run({"rm", "-rf", dir});

    printf("instructions per operation, %d operand pairs; results not IEEE's\n", option_pairs);
    printf("%-10s %10s %10s %7s %8s %8s\n", "routine", "Debian's", "board's", "ratio", "Debian's",
           "board's");
    double double_division = 0;
    for (const operation &o : operations) {
        figures now = measure(after, o);
        if (o.type == LONG_DOUBLE) {
            printf("%-10s %10s %10.1f %7s, %.2f times the board's __divdf3\n", o.routine, "",
                   now.instructions, "", now.instructions / double_division);
            continue;
        }
        figures old = measure(before, o);
        if (o.type == DOUBLE && o.op == '/')
            double_division = now.instructions;
        printf("%-10s %10.1f %10.1f %7.2f %8d %8d\n", o.routine, old.instructions, now.instructions,
               now.instructions / old.instructions, old.wrong, now.wrong);
    }
    uc_close(before.uc);
    uc_close(after.uc);
    return 0;
}
