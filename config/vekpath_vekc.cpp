// What vekc asks of the configuration: library, kernel and architecture, the
// code address, the link script and start-up file, and the commands it runs.
#include "vekpath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paths.h"
#include "radix.h"
#include "runner.h"
#include "vekpath_parts.h"

// Reports failure (1) only when the kernel cannot be selected. The architecture then falls back to
// "332". A library not found under the root only prints an error and does not change the result.
int cfg_select_arch_and_kernel()
{
    if (const char *library = cfg_lookup("VEK_LIB")) {
        cfg_library_name = library;
        // Found twice, the lookup has said so itself.
        if (cfg_find_under_root(library, 1, &cfg_library_path) == 0)
            fprintf(stderr, "ERROR: Can't find library %s under %s\n", library,
                    cfg_root_dir.c_str());
    }
    const char *kernel = cfg_lookup("VEK_KERNEL");
    int result = 0;
    // An unset VEK_KERNEL selects a kernel named "default".
    if (cfg_select_kernel(std::string(kernel ? kernel : "default").c_str()) != 0) {
        cfg_arch_name = "332";
        result = 1;
    }
    // This only ever sets the flag, so a false or missing VEK_LSB_FIRST leaves its earlier value.
    if (cfg_is_true("VEK_LSB_FIRST"))
        cfg_lsb_first = 1;
    return result;
}

int cfg_code_addr(uint32_t *address)
{
    const char *value = cfg_lookup("VEK_CODE_ADDR");
    int32_t number;
    if (value == nullptr) {
        fprintf(stderr, "Error: VEK_CODE_ADDR not defined\n");
        return -1;
    }
    // The whole text must parse. The signed result is then cast, so -1 becomes 0xFFFFFFFF; on
    // either error *address is left untouched.
    if (!parse_int_radix_whole(value, 't', &number)) {
        fprintf(stderr, "Error: VEK_CODE_ADDR %s is not a number\n", value);
        return -1;
    }
    *address = (uint32_t)number;
    return 0;
}

std::string cfg_link_script()
{
    const char *script = cfg_lookup("VEK_LINK_SCRIPT");
    // The script name, given or "usercode.ld" by default, is taken relative to the kernel
    // directory.
    return cfg_joined(cfg_kernel_dir, script ? script : "usercode.ld");
}

std::string cfg_crt0()
{
    if (const char *crt0 = cfg_lookup("VEK_CRT0"))
        return cfg_joined(cfg_kernel_dir, crt0);
    // With architecture "332" this gives usercrt0_332.o; with no architecture set it gives
    // usercrt0_.o.
    return cfg_joined(cfg_kernel_dir, "usercrt0_" + cfg_arch_name.value_or("") + ".o");
}

int cfg_run_command(const std::vector<std::string> &words)
{
    if (cfg_show_flags[SHOW_ARGS]) {
        std::string text;
        for (const std::string &word : words)
            text += word + " ";
        // Flushing stdout first keeps earlier normal output ahead of the echoed command when both
        // reach one terminal.
        fflush(stdout);
        fprintf(stderr, "%s\n", text.c_str());
    }
    return runner_run(words);
}

const std::optional<std::string> &cfg_arch()
{
    return cfg_arch_name;
}

void cfg_report_no_arch()
{
    fprintf(stderr, "ERROR: Can't determine architecture\n");
    fprintf(stderr, "Please include ARCH=xxx (eg 332) line in config file:\n");
    fflush(stderr);
    cfg_print_file_locations();
}

void cfg_report_no_kernel()
{
    // A name that was set but not found gets a different message from a kernel that was never
    // determined.
    if (cfg_kernel_name) {
        fprintf(stderr, "ERROR: Can't find kernel %s under %s\n", cfg_kernel_name->c_str(),
                cfg_root_dir.c_str());
        fprintf(stderr, "Please check root path and value of KERNEL in config file:\n");
    } else {
        fprintf(stderr, "ERROR: Can't determine kernel\n");
        fprintf(stderr, "Please include KERNEL=xxx (eg lumoboot.986) in config file:\n");
    }
    fflush(stderr);
    cfg_print_file_locations();
}

int cfg_is_setting(const char *word)
{
    // The "VEK_" prefix is optional, and matching is by prefix, so any text after a listed name,
    // such as "=value", still counts as a setting.
    const char *name = strncmp(word, "VEK_", 4) == 0 ? word + 4 : word;
    for (const char *setting : cfg_assignable_names)
        if (strncmp(name, setting, strlen(setting)) == 0)
            return 1;
    return 0;
}

// The first ".lis" word wins at once; otherwise the first .c, .s, .S or .o word is used. For
// example, {"-o","out","main.c","util.o"} gives "main", since "out" is skipped after "-o". The
// result is empty when no word qualifies.
std::string cfg_linked_file_name(const std::vector<std::string> &words)
{
    std::string first_source;
    for (size_t i = 0; i < words.size(); i++) {
        const char *word = words[i].c_str();
        if (words[i] == "-o") {
            i++;
            continue;
        }
        if (cfg_is_setting(word))
            continue;
        std::string suffix = path_ext(word);
        bool source = suffix == "c" || suffix == "s" || suffix == "S" || suffix == "o";
        if (suffix == "lis" || (source && first_source.empty())) {
            // The stripped copy is owned here and freed after copying; a null result counts as an
            // empty name, which leaves room for a later source word.
            char *stripped = path_strip_ext(word);
            std::string name = stripped ? stripped : "";
            free(stripped);
            if (suffix == "lis")
                return name;
            first_source = name;
        }
    }
    return first_source;
}
