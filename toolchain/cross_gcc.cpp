/*
 * Drives a build for the board: cross_gcc_main finds the plugin and header directories,
 * cross_parse turns the caller's words into the real gcc's words plus a plan (output, whether to
 * link, symbol file), and then either runs gcc once for -c, -S or -E or hands the plan to
 * link_program. link_program assembles the symbol file's external symbols into an object of
 * absolute symbols in a scratch directory, links an ELF against it through ld's -R, converts that
 * ELF into the a.out output and makes it executable. Every program runs through run, which drops
 * gcc's stabs notice from the captured errors. Old or failed outputs and their .elf are removed
 * only when they are regular files.
 */
#include "cross_gcc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "aout_convert.h"
#include "aout_format.h"
#include "runner.h"

// The one compiler behind every step: compiling, linking and assembling the symbol object all run
// it.
static const char *const REAL_GCC = "m68k-linux-gnu-gcc-12";
// Matched as a substring of each error line, so a line with a file-name prefix before the notice
// is still dropped.
static const char *const STABS_NOTICE =
    "warning: STABS debugging information is obsolete and not supported anymore";

// Keeps empty pieces: "a,,b" gives "a", "", "b", and text without the separator, even empty text,
// gives one piece, which run then skips as an empty line.
static std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// "-Wl,a,b,c": -R and its file are taken out, the rest go on to ld.
static bool linker_words(const std::string &word, cross_plan *plan, std::string *error)
{
    // substr(4) drops "-Wl,"; for "-Wl,-R,k.out,-N" the parts are "-R", "k.out" and "-N".
    std::vector<std::string> parts = split(word.substr(4), ',');
    std::string rest;
    for (size_t i = 0; i < parts.size(); i++) {
        if (parts[i] == "-R") {
            // An -R as the last part, or followed by an empty part as in "-Wl,-R,", has no file
            // and fails the whole parse.
            if (i + 1 == parts.size() || parts[i + 1].empty()) {
                *error = "-R needs a symbol file";
                return false;
            }
            // Each -R overwrites symbol_file, so only the last one given counts.
            plan->symbol_file = parts[++i];
            continue;
        }
        // Each kept part brings its own comma, so "-Wl" + rest rebuilds "-Wl,-N" in the example
        // above.
        rest += "," + parts[i];
    }
    // A word that held only -R and its file passes nothing to gcc.
    if (!rest.empty())
        plan->gcc_words.push_back("-Wl" + rest);
    return true;
}

int cross_parse(const std::vector<std::string> &args, const cross_parts &parts, cross_plan *plan,
                std::string *error)
{
    *plan = cross_plan{};
    // These two come before any word of the caller, in every command built from gcc_words.
    plan->gcc_words = {"-fplugin=" + parts.plugin, "--param=store-merging-allow-unaligned=0"};
    bool libraries = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &word = args[i];
        if (word == "-o") {
            if (i + 1 == args.size()) {
                *error = "-o needs a file name";
                return 0;
            }
            // -o stays out of gcc_words; the callers append it after all other words, and a later
            // -o replaces an earlier one.
            plan->output = args[++i];
        } else if (word == "-m68020") {
            plan->gcc_words.push_back("-mcpu=cpu32");
        } else if (word == "-g") {
            // gcc's folding of identical functions (on from -O2) leaves the
            // folded ones without stabs, and so without their types at the prompt.
            plan->gcc_words.insert(plan->gcc_words.end(), {"-gstabs", "-fno-ipa-icf"});
        } else if (word == "-nostdinc") {
            plan->gcc_words.insert(plan->gcc_words.end(),
                                   {word, "-isystem", parts.compiler_include, "-idirafter",
                                    parts.library_include});
        } else if (word.compare(0, 2, "-B") == 0) {
            // Only the joined form -B<dir> is matched, and it is dropped whole.
            continue;
        } else if (word.compare(0, 4, "-Wl,") == 0) {
            if (!linker_words(word, plan, error))
                return 0;
        } else {
            // Any of these anywhere on the line turns linking off, whatever words follow.
            if (word == "-c" || word == "-S" || word == "-E")
                plan->link = false;
            // --start-group goes in just before the first -l, so the objects and sources before it
            // stay outside the group.
            if (word.compare(0, 2, "-l") == 0 && !libraries) {
                plan->gcc_words.push_back("-Wl,--start-group");
                libraries = true;
            }
            plan->gcc_words.push_back(word);
        }
    }
    // Closing the group after the last word makes ld search all the named libraries again until
    // nothing new resolves, whatever their order.
    if (libraries)
        plan->gcc_words.push_back("-Wl,--end-group");
    // Every function keeps its frame in a6, so that a board process's frames can
    // be walked from its frame pointer.
    for (const char *word : {"-fno-pic", "-fno-pie", "-fno-stack-protector",
                             "-fno-omit-frame-pointer"})
        plan->gcc_words.push_back(word);
    // The static, no-build-id options are only for a link; a compile-only run gets just the
    // code-generation options above.
    if (plan->link) {
        for (const char *word : {"-static", "-no-pie", "-Wl,--build-id=none",
                                 "-Wl,--traditional-format", "-Wl,--no-warn-rwx-segments",
                                 "-Wl,-z,noexecstack"})
            plan->gcc_words.push_back(word);
        // A compile-only run without -o leaves output empty, and gcc then chooses its own names.
        if (plan->output.empty())
            plan->output = "a.out";
    }
    return 1;
}

// True for a name of letters, digits, '_' and '.', not starting with a digit, so it can stand
// unquoted in the .globl and .set lines.
static bool plain_identifier(const std::string &name)
{
    if (name.empty() || isdigit((unsigned char)name[0]))
        return false;
    for (char c : name)
        if (!isalnum((unsigned char)c) && c != '_' && c != '.')
            return false;
    return true;
}

std::string cross_symbol_definitions(const std::vector<aout_symbol> &symbols)
{
    std::string text;
    for (const aout_symbol &s : symbols) {
        // The low bit of an a.out type is the external flag; the rest is the kind, and 2, 4, 6 and
        // 8 are absolute, text, data and bss in a.out's numbering.
        int kind = s.type & ~1;
        bool defined = kind == 2 || kind == 4 || kind == 6 || kind == 8;
        // Only external symbols whose a.out name starts with '_' are kept, the underscore dropped:
        // "_print" at 0x1234 gives ".set print, 0x1234".
        if (!(s.type & 1) || !defined || s.name.size() < 2 || s.name[0] != '_')
            continue;
        std::string name = s.name.substr(1);
        if (!plain_identifier(name))
            continue;
        char value[16];
        // A 32-bit value in hex with its 0x is at most 10 characters, well inside the 16 bytes.
        snprintf(value, sizeof value, "0x%x", (unsigned)s.value);
        text += "\t.globl " + name + "\n\t.set " + name + ", " + value + "\n";
    }
    // The empty .note.GNU-stack section marks the symbol object's stack as not executable, as
    // gcc's own objects are.
    return text + "\t.section .note.GNU-stack,\"\",@progbits\n";
}

// Runs a program, passing on its messages but gcc's stabs notice.
static int run(const std::vector<std::string> &words)
{
    std::string errors;
    // The status comes back unchanged; only the captured error text is filtered, line by line.
    int status = runner_run_capture_errors(words, &errors);
    for (const std::string &line : split(errors, '\n'))
        if (!line.empty() && line.find(STABS_NOTICE) == std::string::npos)
            fprintf(stderr, "%s\n", line.c_str());
    return status;
}

// A temporary directory removed with its files when the build ends.
struct scratch_dir {
    // Empty when mkdtemp failed; link_program stops then.
    std::string path;
    scratch_dir()
    {
        const char *base = getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/332gcc-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~scratch_dir()
    {
        // Only the three names link_program can make are removed before rmdir, which needs an
        // empty directory.
        for (const char *name : {"symbols.s", "symbols.o", "program.elf"})
            remove((path + "/" + name).c_str());
        if (!path.empty())
            rmdir(path.c_str());
    }
};

// Always 1, so a caller can return fail(...) as its exit status.
static int fail(const std::string &message)
{
    fprintf(stderr, "332gcc: %s\n", message.c_str());
    return 1;
}

// Removes the output of an earlier or a failed build. What is not a regular
// file is left alone, as gcc leaves it: "-o /dev/null" must not remove the
// device.
static void remove_output(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        remove(path.c_str());
}

// Where the link puts its ELF: beside a regular output, else in the scratch
// directory ("-o /dev/null" must not make /dev/null.elf).
static std::string elf_path(const std::string &output, const std::string &scratch)
{
    struct stat st;
    // A missing output counts as regular, since the build will create it; a device, directory or
    // other stat failure sends the ELF into the scratch directory, which is removed with it.
    bool regular = stat(output.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
    return regular ? output + ".elf" : scratch + "/program.elf";
}

static bool read_file(const std::string &path, std::vector<unsigned char> *bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that could not be opened reads as empty; is_open tells that apart from a truly empty
    // file.
    return !in.bad() && in.is_open();
}

static bool write_file(const std::string &path, const void *bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes, (std::streamsize)size);
    // Closing before the check makes a failed flush count as a failed write.
    out.close();
    return !out.fail();
}

static int link_program(const cross_plan &plan)
{
    scratch_dir scratch;
    if (scratch.path.empty())
        return fail("cannot make a temporary directory");
    // The same words a compile-only run uses, plus the symbol object and -o below.
    std::vector<std::string> words{REAL_GCC};
    words.insert(words.end(), plan.gcc_words.begin(), plan.gcc_words.end());
    if (!plan.symbol_file.empty()) {
        std::vector<aout_symbol> symbols;
        std::string error;
        if (!aout_read_symbols(plan.symbol_file.c_str(), &symbols, &error))
            return fail(error);
        std::string source = scratch.path + "/symbols.s", object = scratch.path + "/symbols.o";
        std::string text = cross_symbol_definitions(symbols);
        if (!write_file(source, text.data(), text.size()))
            return fail("cannot write " + source);
        // The symbols are assembled by the same gcc with only the CPU32 option, none of the
        // caller's words.
        if (run({REAL_GCC, "-mcpu=cpu32", "-c", "-o", object, source}) != 0)
            return fail("cannot assemble the symbols of " + plan.symbol_file);
        // ld's -R takes the object's symbols at their absolute addresses without its contents, so
        // kernel calls resolve without the kernel being linked in.
        words.push_back("-Wl,-R," + object);
    }
    std::string linked = elf_path(plan.output, scratch.path);
    words.push_back("-o");
    words.push_back(linked);
    // gcc's messages already explain a failed link, so 332gcc adds none.
    if (run(words) != 0)
        return 1;
    std::vector<unsigned char> elf, image;
    std::vector<std::string> warnings;
    std::string error;
    if (!read_file(linked, &elf))
        return fail("cannot read " + linked);
    // Warnings are printed even when the conversion fails, before its error.
    int converted = aout_convert(elf, &image, &warnings, &error);
    for (const std::string &warning : warnings)
        fprintf(stderr, "332gcc: warning: %s\n", warning.c_str());
    if (!converted)
        return fail(error);
    // A partly written output is removed.
    if (!write_file(plan.output, image.data(), image.size())) {
        remove_output(plan.output);
        return fail("cannot write " + plan.output);
    }
    // Mode 0755 makes the a.out executable, as gcc's own linked output would be.
    chmod(plan.output.c_str(), 0755);
    return 0;
}

// The parts beside 332gcc, and the compiler's own include directory when
// -nostdinc needs it; 1, or 0 and *error.
static int find_parts(const std::vector<std::string> &args, cross_parts *parts,
                      std::string *error)
{
    // The parts sit in a "332" directory beside the running program.
    std::string directory = runner_program_dir() + "/332";
    parts->plugin = directory + "/cpu32.so";
    parts->library_include = directory + "/include";
    // gcc is only asked when -nostdinc is given; otherwise compiler_include stays empty and
    // cross_parse never uses it.
    if (std::find(args.begin(), args.end(), "-nostdinc") == args.end())
        return 1;
    std::string output;
    // gcc prints the bare name when it has no such directory.
    if (runner_run_capture_output({REAL_GCC, "-print-file-name=include"}, &output) != 0 ||
        output.empty() || output[0] != '/') {
        *error = "cannot find the compiler's own headers";
        return 0;
    }
    // Only the first line is kept, without its newline.
    parts->compiler_include = output.substr(0, output.find('\n'));
    return 1;
}

int cross_gcc_main(const std::vector<std::string> &args)
{
    cross_parts parts;
    cross_plan plan;
    std::string error;
    // find_parts runs first because cross_parse puts compiler_include into the -nostdinc words.
    if (!find_parts(args, &parts, &error) || !cross_parse(args, parts, &plan, &error))
        return fail(error);
    // Removed before building, so after any failure no earlier output remains.
    if (!plan.output.empty())
        remove_output(plan.output);
    if (!plan.link) {
        std::vector<std::string> words{REAL_GCC};
        words.insert(words.end(), plan.gcc_words.begin(), plan.gcc_words.end());
        if (!plan.output.empty()) {
            words.push_back("-o");
            words.push_back(plan.output);
        }
        return run(words) == 0 ? 0 : 1;
    }
    // The new ELF may land in the scratch directory, so an old one beside the output must not
    // survive.
    remove_output(plan.output + ".elf");
    int status = link_program(plan);
    if (status != 0) {
        remove_output(plan.output);
        remove_output(plan.output + ".elf");
    }
    return status;
}
