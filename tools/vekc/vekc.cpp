/*
 * Builds and runs the compiler command for a board program and, when linking, stamps the result
 * with sumfix. vekc_scan_arguments feeds each command-line word through vekc_handle_argument. That
 * step hands settings to the configuration, takes the output name and records inputs, expanding
 * .lis list files recursively. vekc_main then has the cfg_ layer pick the architecture, kernel and
 * library, and build_compiler_command assembles vekc_compiler_words. vekc_main runs that command
 * and then runs sumfix on the linked file with the library and kernel. The file-level vectors and
 * flags are filled during the scan and read by every later step, so the scan must come first.
 */
#include "vekc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "paths.h"
#include "vekpath.h"
#include "version.h"

// vekc_passthrough holds the words given to the compiler as they are, inputs included. vekc_inputs
// holds only the source and object names, used for the summary and the have-inputs test.
static std::vector<std::string> vekc_compiler_words, vekc_passthrough, vekc_inputs;
static std::optional<std::string> vekc_output_name, vekc_first_list;
// vekc_expect_output is set by "-o" so that the next word is taken as the output name.
static int vekc_linking = 1, vekc_expect_output = 0;

// Command-line words have depth 0, and words read from a list at depth d have depth d+1. Any
// source or list word at depth 21 or more stops the build.
constexpr int LIST_DEPTH_LIMIT = 20;
// fgets reads at most 198 characters at a time, so a longer line is read in several pieces. A word
// that crosses a piece boundary becomes two words, and the comment test applies to each piece's
// first character.
constexpr int LIST_PIECE = 198;

[[noreturn]] static void stop(const char *format, const char *text = "")
{
    // The one %s takes text, and the default "" serves formats that have none.
    fprintf(stderr, format, text);
    exit(-1);
}

static std::string suffix_of(const std::string &word)
{
    return path_ext(word.c_str());
}

static bool is_source_suffix(const std::string &suffix)
{
    // The case matters: "S" is accepted but "C" is not. Object files count as inputs too.
    return suffix == "c" || suffix == "s" || suffix == "o" || suffix == "S";
}

// Declared ahead because reading a list hands its words back to vekc_handle_argument.
static void vekc_handle_argument(const std::string &word, int depth);

// The words of one piece of a list line.
static std::vector<std::string> words_of(const char *piece)
{
    std::vector<std::string> words;
    std::string word;
    for (const char *c = piece;; c++) {
        // Words split only at space, tab, newline and carriage return, with no quoting.
        if (*c == '\0' || strchr(" \t\n\r", *c)) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*c == '\0')
                return words;
        } else {
            word += *c;
        }
    }
}

static void vekc_read_list(const std::string &name, int depth)
{
    const char *refusal;
    FILE *file = file_open_input(name.c_str(), &refusal);
    // A refusal is checked first: the file exists but is not regular.
    if (refusal != nullptr)
        stop("Error: %s is not a regular file\n", name.c_str());
    if (file == nullptr)
        stop("Error: couldn't open file %s for input\n", name.c_str());
    // Only the first list named on the command line itself is recorded.
    if (depth == 0 && !vekc_first_list)
        vekc_first_list = name;
    char piece[LIST_PIECE + 1];
    while (fgets(piece, sizeof piece, file) != nullptr) {
        if (piece[0] == '#' || piece[0] == ';')
            continue;
        for (const std::string &word : words_of(piece))
            vekc_handle_argument(word, depth + 1);
    }
    fclose(file);
}

static void vekc_handle_source_file(const std::string &word, int depth)
{
    if (depth > LIST_DEPTH_LIMIT)
        stop("Error: more than 20 levels of .lis files.\n");
    // A list file's own name reaches neither the compiler nor the inputs.
    if (suffix_of(word) == "lis") {
        vekc_read_list(word, depth);
        return;
    }
    vekc_passthrough.push_back(word);
    vekc_inputs.push_back(word);
}

static void vekc_handle_argument(const std::string &word, int depth)
{
    // Neither "-o" nor the name after it returns here. Both go on below and end in
    // vekc_passthrough, so the compiler also sees "-o name". With "-o -o", the second "-o" is
    // taken as the name.
    if (vekc_expect_output) {
        if (vekc_output_name)
            stop("Error: two `-o' arguments specified\n");
        std::string suffix = suffix_of(word);
        if (is_source_suffix(suffix) || suffix == "lis")
            stop("Error: the output file %s would be a source file\n", word.c_str());
        vekc_output_name = word;
        vekc_expect_output = 0;
    } else if (word == "-o") {
        vekc_expect_output = 1;
    }
    // A word the configuration takes as a setting is consumed, and is neither passed on nor
    // treated as an input.
    if (cfg_is_setting(word.c_str())) {
        cfg_set_line(word.c_str(), 1);
        return;
    }
    std::string suffix = suffix_of(word);
    if (is_source_suffix(suffix) || suffix == "lis")
        vekc_handle_source_file(word, depth);
    else
        vekc_passthrough.push_back(word);
}

static bool vekc_scan_arguments(int argc, char **argv)
{
    // This runs before any word is handled, so a later "-c" still affects every input. Words
    // inside list files are not checked.
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "-c") || !strcmp(argv[i], "-S") || !strcmp(argv[i], "-E"))
            vekc_linking = 0;
    for (int i = 1; i < argc; i++)
        vekc_handle_argument(argv[i], 0);
    return !vekc_inputs.empty() || cfg_is_true("VEK_GET_KERNEL");
}

static void show_paths(const std::string &arch)
{
    const char *kernel = cfg_kernel_name ? cfg_kernel_name->c_str() : "";
    fprintf(stderr, "   executables directory: %s\n", cfg_program_dir.c_str());
    fprintf(stderr, "           root vek path: %s\n", cfg_root_dir.c_str());
    fprintf(stderr, "         kernel nickname: %s\n", kernel);
    fprintf(stderr, "    full kernel nickname: %s\n", cfg_kernel_path.c_str());
    fprintf(stderr, "        full kernel name: %s\n", cfg_kernel_path.c_str());
    fprintf(stderr, "             kernel path: %s\n", cfg_kernel_dir.c_str());
    fprintf(stderr, "target architecture name: %s\n", arch.c_str());
}

static bool library_used()
{
    // The library counts only when its path is set and the file exists, and this is checked again
    // on every call.
    return !cfg_library_path.empty() && file_exists(cfg_library_path.c_str());
}

static std::string joined(const std::string &directory, const std::string &name)
{
    char *path = path_join(directory.c_str(), name.c_str());
    // A null result from path_join gives an empty string. The buffer is freed here in either case.
    std::string result = path ? path : "";
    free(path);
    return result;
}

// A bare name's directory is the current one: an empty -I or -L word would
// take the next word as its directory.
static std::string directory_of(const std::string &path)
{
    char *directory = path_dirname(path.c_str());
    std::string result = directory && *directory ? directory : ".";
    free(directory);
    return result;
}

static std::string base_of(const std::string &path)
{
    char *base = path_basename(path.c_str());
    std::string result = base ? base : "";
    free(base);
    return result;
}

static void add(const std::string &word)
{
    vekc_compiler_words.push_back(word);
}

static void add_architecture_flags(const std::string &arch)
{
    if (arch == "332") {
        for (const char *word : {"-m68020", "-mnobitfield", "-freg-struct-return"})
            add(word);
    } else if (arch == "386") {
        for (const char *word : {"-m386", "-freg-struct-return", "-fno-builtin"})
            add(word);
    } else {
        // stop ends the process, so an unknown architecture adds nothing.
        stop("Unrecognized target architecture: %s\n", arch.c_str());
    }
}

static void add_link_words(uint32_t code_address)
{
    std::string symbol_file = cfg_kernel_path;
    if (library_used()) {
        // This records cfg_library_dir as a side effect, and clears it when no library is used.
        cfg_library_dir = directory_of(cfg_library_path);
        add("-L" + cfg_library_dir);
        // Symbols come from the library when there is one, otherwise from the kernel. ld's -R
        // takes symbol addresses from that file without linking its contents.
        symbol_file = cfg_library_path;
    } else {
        cfg_library_dir.clear();
    }
    char address[16];
    // The address is in lowercase hex without "0x". For example, 0x20000 gives "-Wl,-Ttext,20000",
    // and ld reads -Ttext as hex.
    snprintf(address, sizeof address, "%x", (unsigned)code_address);
    add("-L" + cfg_kernel_dir);
    add("-Wl,-R," + symbol_file + ",-N");
    add(std::string("-Wl,-Ttext,") + address);
    add("-Wl,-T," + cfg_link_script());
    add(cfg_crt0());
}

static void build_compiler_command(const std::string &compiler, const std::string &arch,
                                   const std::vector<std::string> &command_line,
                                   uint32_t code_address)
{
    add(compiler);
    add("-nostdinc");
    add("-nostdlib");
    add("-B" + cfg_program_dir + "/" + arch);
    if (library_used())
        add("-I" + directory_of(cfg_library_path));
    add("-I" + cfg_kernel_dir);
    add_architecture_flags(arch);
    add("-g");
    add("-O");
    if (vekc_linking)
        add_link_words(code_address);
    // User words follow the search and link options, and the libraries go last so that they
    // resolve references from the inputs.
    for (const std::string &word : vekc_passthrough)
        add(word);
    // Without -o, the name comes from cfg_linked_file_name. When not linking, no name is invented.
    if (vekc_linking && !vekc_output_name) {
        std::string name = cfg_linked_file_name(command_line);
        if (name.empty())
            stop("Error: no output file name: give one with -o\n");
        vekc_output_name = name;
        add("-o");
        add(name);
    }
    if (vekc_linking) {
        add("-lgcc");
        add("-ldefaults");
        if (arch == "332")
            add("-ltpu");
    }
}

static void print_summary(uint32_t code_address)
{
    // Called only when linking, after build_compiler_command has made sure vekc_output_name holds
    // a value.
    fprintf(stderr, "%s", vekc_inputs.size() > 1 ? "Input files:" : "Input file:");
    for (const std::string &input : vekc_inputs)
        fprintf(stderr, " %s", input.c_str());
    fprintf(stderr, ", output file: %s", vekc_output_name->c_str());
    std::string kernel = base_of(cfg_kernel_path);
    if (library_used())
        fprintf(stderr, " (kernel= %s, lib= %s, addr 0x%lx)\n", kernel.c_str(),
                base_of(cfg_library_path).c_str(), (unsigned long)code_address);
    else
        fprintf(stderr, " (kernel= %s, addr 0x%lx)\n", kernel.c_str(), (unsigned long)code_address);
}

int vekc_main(int argc, char **argv)
{
    cfg_init(argc, argv);
    bool have_inputs = vekc_scan_arguments(argc, argv);
    // Show flags are read after the scan, so settings given as arguments take effect.
    cfg_read_show_flags();
    if (cfg_select_arch_and_kernel() != 0) {
        cfg_report_no_kernel();
        return -1;
    }
    if (!cfg_arch()) {
        cfg_report_no_arch();
        return -1;
    }
    // A library named and not found fails the build as a missing source does.
    if (cfg_library_name && cfg_library_path.empty())
        return -1;
    std::string arch = *cfg_arch();
    std::string compiler = joined(cfg_program_dir, arch + "gcc");
    std::string stamper = joined(cfg_program_dir, "sumfix");
    // The paths are shown and the program ends before the input check, so they appear even with no
    // inputs.
    if (cfg_show_flags[SHOW_PATHS]) {
        show_paths(arch);
        return 0;
    }
    if (!have_inputs) {
        fprintf(stderr, "No input files specified, exiting\n");
        return 1;
    }
    uint32_t code_address = 0;
    if (vekc_linking && cfg_code_addr(&code_address) != 0)
        return -1;
    build_compiler_command(compiler, arch, std::vector<std::string>(argv + 1, argv + argc),
                           code_address);
    printf("vekc version %s\n", VEK_VERSION);
    if (vekc_linking)
        print_summary(code_address);
    // Removing the old output first means the existence check below proves this run wrote the
    // file.
    if (vekc_output_name)
        file_remove(vekc_output_name->c_str());
    int status = cfg_run_command(vekc_compiler_words);
    if (status != 0 || (vekc_output_name && !file_exists(vekc_output_name->c_str()))) {
        fprintf(stderr, "Errors encountered, aborting\n");
        return -1;
    }
    if (!vekc_linking)
        return 0;
    // The stamper is called as sumfix [-lsb] output [library] kernel.
    std::vector<std::string> stamp{stamper};
    if (cfg_lsb_first)
        stamp.push_back("-lsb");
    stamp.push_back(*vekc_output_name);
    if (library_used())
        stamp.push_back(cfg_library_path);
    stamp.push_back(cfg_kernel_path);
    if (cfg_run_command(stamp) != 0) {
        fprintf(stderr, "Errors running sumfix, aborting\n");
        return -1;
    }
    printf("Done\n");
    return 0;
}
