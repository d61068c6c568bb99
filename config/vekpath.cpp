#include "vekpath.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "iob_wn.h"
#include "paths.h"
#include "radix.h"
#include "runner.h"
#include "strings.h"
#include "xmem.h"

int cfg_show_flags[4] = {0, 0, 0, 1};
const char *const cfg_assignable_names[14] = {
    "ARCH",      "KERNEL",      "KERNEL_DIR", "LIB",        "LIB_DIR",  "MSB_FIRST", "LSB_FIRST",
    "CODE_ADDR", "LINK_SCRIPT", "CRT0",       "SHOW_PATHS", "SHOW_ARGS", "SHOW_ENV", "SHOW_VERSION",
};
std::string cfg_global_config_path;

std::string cfg_root_dir;
std::string cfg_program_dir;
std::vector<std::string> cfg_search_path;
std::string cfg_library_dir;
std::optional<std::string> cfg_kernel_name;
std::string cfg_kernel_path;
std::string cfg_kernel_dir;
std::optional<std::string> cfg_arch_name;
std::optional<std::string> cfg_library_name;
std::string cfg_library_path;
int cfg_lsb_first = 0;

// ---- The store ----

static table layers[LAYER_COUNT];
static bool layers_made = false;

table *cfg_layer(int index)
{
    VEK_ASSERT(index >= 0 && index < LAYER_COUNT);
    if (!layers_made) {
        for (table &layer : layers)
            if (table_init_sorted(&layer, sizeof(char *), sizeof(char *), table_cmp_string) != 0)
                fatal_internal_error("no memory for the configuration");
        layers_made = true;
    }
    return &layers[index];
}

static char *text_at(const void *bytes)
{
    char *text;
    memcpy(&text, bytes, sizeof text);
    return text;
}

const char *cfg_table_lookup(const table *layer, const char *name)
{
    const void *value = table_lookup(layer, &name);
    return value ? text_at(value) : nullptr;
}

// Takes the name out of the layer, freeing its copies.
static void unset_variable(table *layer, const char *name)
{
    int32_t position;
    if (!table_find(layer, &name, &position))
        return;
    unsigned char *slot = layer->slots + (size_t)position * layer->slot_size;
    char *old_name = text_at(slot), *old_value = text_at(slot + layer->key_size);
    table_sorted_delete(layer, &name);
    free(old_name);
    free(old_value);
}

int cfg_set_variable(table *layer, const char *name, const char *value, int replace)
{
    int32_t position;
    bool present = table_find(layer, &name, &position);
    if (present && !replace)
        return 0;
    char *old_name = present ? text_at(layer->slots + (size_t)position * layer->slot_size) : nullptr;
    char *old_value = present ? text_at(layer->slots + (size_t)position * layer->slot_size +
                                        layer->key_size)
                              : nullptr;
    char *name_copy = string_dup(name);
    char *value_copy = string_dup(*value ? value : "1");
    if (name_copy == nullptr || value_copy == nullptr ||
        table_sorted_insert(layer, &name_copy, &value_copy) != 0) {
        // Out of memory: the store goes on without the variable.
        free(name_copy);
        free(value_copy);
        return 0;
    }
    free(old_name);
    free(old_value);
    return 0;
}

const char *cfg_lookup_layer(const char *name, int *layer)
{
    for (int index = 0; index < LAYER_COUNT; index++) {
        if (const char *value = cfg_table_lookup(cfg_layer(index), name)) {
            if (layer != nullptr)
                *layer = index;
            return value;
        }
    }
    return nullptr;
}

const char *cfg_lookup(const char *name)
{
    return cfg_lookup_layer(name, nullptr);
}

int cfg_is_true(const char *name)
{
    const char *value = cfg_lookup(name);
    // strtol reads what atoi reads, without atoi's undefined overflow.
    return value != nullptr && strtol(value, nullptr, 10) != 0;
}

void cfg_read_show_flags()
{
    static const char *const names[4] = {"VEK_SHOW_PATHS", "VEK_SHOW_ARGS", "VEK_SHOW_ENV",
                                         "VEK_SHOW_VERSION"};
    for (int flag = 0; flag < 4; flag++)
        if (cfg_is_true(names[flag]))
            cfg_show_flags[flag] = 1;
}

// ---- Variables lines and files ----

static bool is_separator(char c)
{
    return c == ' ' || c == '=';
}

static std::string trim_trailing_space(const char *start, const char *end)
{
    while (end > start && isspace((unsigned char)end[-1]))
        end--;
    return std::string(start, end);
}

// The run of non-separators at the cursor (trimmed when it reaches the end of
// the line); the cursor moves past the separators that follow it.
static std::string next_run(const char **cursor)
{
    const char *start = *cursor;
    while (is_separator(*start))
        start++;
    const char *end = start;
    while (*end != '\0' && !is_separator(*end))
        end++;
    std::string run = *end == '\0' ? trim_trailing_space(start, end) : std::string(start, end);
    while (is_separator(*end))
        end++;
    *cursor = end;
    return run;
}

const char *cfg_parse_variable_line(table *layer, const char *line, int replace)
{
    const char *cursor = line;
    std::string name = next_run(&cursor);
    if (!name.empty() && (name[0] == '#' || name[0] == ';'))
        return nullptr;
    if (name == "setenv")
        name = next_run(&cursor);
    if (name.compare(0, 4, "VEK_") != 0)
        name = "VEK_" + name;
    while (isspace((unsigned char)*cursor))
        cursor++;
    std::string value = trim_trailing_space(cursor, cursor + strlen(cursor));

    if (!replace && cfg_table_lookup(layer, name.c_str()) != nullptr) {
        if (cfg_show_flags[SHOW_ENV])
            fprintf(stderr, "  %s not overwritten\n", name.c_str());
    } else {
        cfg_set_variable(layer, name.c_str(), value.c_str(), 1);
        if (cfg_show_flags[SHOW_ENV])
            fprintf(stderr, "  %s=%s\n", name.c_str(), value.c_str());
    }
    return string_temp(string_dup(name.c_str()));
}

int cfg_set_line(const char *text, int replace)
{
    cfg_parse_variable_line(cfg_layer(LAYER_SETENV), text, replace);
    return 0;
}

int cfg_read_variables_file(table *layer, const char *path, int replace)
{
    if (cfg_show_flags[SHOW_ENV])
        fprintf(stderr, "Reading variables from %s:\n", path);
    const char *refusal;
    FILE *file = file_open_input(path, &refusal); // binary: a line keeps its carriage return
    if (file != nullptr && file_size_of_stream(file) > CFG_FILE_MAX) {
        fclose(file);
        file = nullptr;
        refusal = "larger than 1 MB";
    }
    if (refusal != nullptr) {
        fprintf(stderr, "Not reading variables from %s: %s\n", path, refusal);
        return -1;
    }
    if (file == nullptr) {
        if (cfg_show_flags[SHOW_ENV])
            fprintf(stderr, "  File not found\n");
        return -1;
    }
    char line[199];
    // A file that grew since it was looked at stops at the limit too.
    while (ftell(file) <= CFG_FILE_MAX && fgets(line, sizeof line, file) != nullptr)
        cfg_parse_variable_line(layer, line, replace);
    fclose(file);
    return 0;
}

void cfg_print_file_locations()
{
    printf("  Global VEK configuration file %s\n", cfg_global_config_path.c_str());
    printf("  Project specific VEK configuration file vek.cfg in current directory\n");
}

void cfg_read_config_files()
{
    table *layer = cfg_layer(LAYER_CONFIG_FILE);
    char *global = path_join(cfg_root_dir.c_str(), "vek.cfg");
    cfg_global_config_path = global ? global : "vek.cfg";
    free(global);
    bool global_read = cfg_read_variables_file(layer, cfg_global_config_path.c_str(), 1) == 0;
    if (global_read)
        printf("Read configuration from %s\n", cfg_global_config_path.c_str());
    bool project_read = cfg_read_variables_file(layer, "./vek.cfg", 1) == 0;
    if (project_read)
        printf("%s configuration from %s\n", global_read ? "Updated" : "Read", "./vek.cfg");
    if (global_read || project_read)
        return;
    printf("ERROR: No configuration file\n");
    printf("Please create at least one of the following:\n");
    cfg_print_file_locations();
    fflush(stdout);
    fprintf(stderr, "Please press return to exit...\n");
    getchar();
    fatal_exit(-1);
}

void cfg_reset()
{
    if (layers_made) {
        for (table &layer : layers) {
            int32_t position;
            void *key, *value;
            table_iter_reset(&layer, &position);
            while (table_iter_next(&layer, &position, &key, &value)) {
                free(text_at(key));
                free(text_at(value));
            }
            free(layer.slots);
            layer = table{};
        }
        layers_made = false;
    }
    cfg_show_flags[SHOW_PATHS] = cfg_show_flags[SHOW_ARGS] = cfg_show_flags[SHOW_ENV] = 0;
    cfg_show_flags[SHOW_VERSION] = 1;
    cfg_global_config_path.clear();
    cfg_root_dir.clear();
    cfg_program_dir.clear();
    cfg_search_path.clear();
    cfg_library_dir.clear();
    cfg_kernel_name.reset();
    cfg_kernel_path.clear();
    cfg_kernel_dir.clear();
    cfg_arch_name.reset();
    cfg_library_name.reset();
    cfg_library_path.clear();
    cfg_lsb_first = 0;
}

int cfg_init(int argc, char **argv)
{
    cfg_layer(LAYER_SETENV);
    cfg_find_root_dirs(argc > 0 ? argv[0] : "");
    cfg_read_config_files();
    cfg_rebuild_search_path();
    cfg_read_show_flags();
    return 0;
}

// ---- The shell's configuration commands ----

static void answer(io_stream *out, const std::string &text)
{
    io_write_buffered(out, text.data(), (int)text.size());
    io_flush(out);
}

int cfg_setenv_command(io_stream *out, const char *line)
{
    // A line whose first word is a comment mark stores nothing: nothing to say.
    if (const char *name = cfg_parse_variable_line(cfg_layer(LAYER_SETENV), line, 1))
        answer(out, std::string("Set variable ") + name + "\n");
    return 1;
}

int cfg_printenv_command(io_stream *out)
{
    static const char *const headers[LAYER_COUNT] = {
        "  From board and setenv commands:\n", "  From library .info file:\n",
        "  From kernel .info file:\n", "  From .vekrc file:\n"};
    std::string text = "Environment:\n";
    for (int index = 0; index < LAYER_COUNT; index++) {
        text += headers[index];
        bool any = false;
        int32_t position;
        void *key, *value;
        table *layer = cfg_layer(index);
        table_iter_reset(layer, &position);
        while (table_iter_next(layer, &position, &key, &value)) {
            int holder = index;
            cfg_lookup_layer(text_at(key), &holder);
            if (holder != index)
                continue; // shadowed by a layer of higher precedence
            char *line = string_printf_dup("\t%20s = %s\n", text_at(key), text_at(value));
            if (line != nullptr)
                text += line;
            free(line);
            any = true;
        }
        if (!any)
            text += "\tNone\n";
    }
    answer(out, text);
    return 1;
}

int cfg_getenv_command(io_stream *out, const char *name)
{
    std::string full = strncmp(name, "VEK_", 4) == 0 ? name : std::string("VEK_") + name;
    const char *value = cfg_lookup(full.c_str());
    if (value == nullptr)
        answer(out, "Variable " + full + " is not set\n");
    else
        answer(out, "Variable " + full + " set to " + value + "\n");
    return 1;
}

// ---- Directories ----

static std::string dirname_of(const std::string &path)
{
    char *directory = path_dirname(path.c_str());
    std::string result = directory ? directory : "";
    free(directory);
    return result;
}

static std::string joined(const std::string &directory, const std::string &name)
{
    char *path = path_join(directory.c_str(), name.c_str());
    std::string result = path ? path : "";
    free(path);
    return result;
}

// The directory as an absolute path, symbolic links and "." resolved.
static std::string absolute_directory(const std::string &directory)
{
    if (char *resolved = realpath(directory.empty() ? "." : directory.c_str(), nullptr)) {
        std::string result = resolved;
        free(resolved);
        return result;
    }
    if (!directory.empty() && directory[0] == '/')
        return directory;
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? joined(here, directory) : directory;
}

static std::string own_executable()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, length) : "";
}

int cfg_find_root_dirs(const char *word)
{
    std::string program;
    if (strchr(word, '/') != nullptr && file_exists(word))
        program = word;
    else
        program = own_executable();
    int derived = !program.empty();
    if (derived) {
        cfg_program_dir = absolute_directory(dirname_of(program));
        cfg_root_dir = dirname_of(cfg_program_dir);
    } else {
        cfg_root_dir = "/usr/local/vek";
        cfg_program_dir = "/usr/local/vek/bin";
    }
    runner_set_program_dir(cfg_program_dir);
    return derived;
}

int cfg_rebuild_search_path()
{
    cfg_search_path = {"."};
    if (!cfg_library_dir.empty())
        cfg_search_path.push_back(cfg_library_dir);
    if (!cfg_kernel_dir.empty())
        cfg_search_path.push_back(cfg_kernel_dir);
    return 1;
}

int cfg_find_in_search_path(const char *name, std::string *path)
{
    if (file_exists(name)) {
        *path = name;
        return 1;
    }
    for (const std::string &directory : cfg_search_path) {
        std::string candidate = joined(directory, name);
        if (file_exists(candidate.c_str())) {
            *path = candidate;
            return 1;
        }
    }
    return 0;
}

int cfg_find_under_root(const char *name, int direct, std::string *path)
{
    if (direct && file_exists(name)) {
        *path = name;
        return 1;
    }
    char **entries = dir_list(cfg_root_dir.c_str());
    std::string found;
    int result = 0;
    for (char **entry = entries; entry && *entry; entry++) {
        std::string candidate = joined(joined(cfg_root_dir, *entry), name);
        if (!file_exists(candidate.c_str()))
            continue;
        if (result == 1) {
            fprintf(stderr, "Error: `%s' found in both %s and %s\n", name, found.c_str(),
                    candidate.c_str());
            result = -1;
            break;
        }
        found = candidate;
        result = 1;
    }
    string_array_free(entries);
    if (result == 1)
        *path = found;
    return result;
}

int cfg_change_directory(const char *directory)
{
    return chdir(directory) == 0 ? 1 : 0;
}

// ---- Kernel and architecture ----

int cfg_kernel_name_ok(const char *name)
{
    if (*name == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return 0;
    for (const char *c = name; *c != '\0'; c++)
        if (!isgraph((unsigned char)*c) || *c == '/')
            return 0;
    return 1;
}

int cfg_arch_from_kernel_dir()
{
    if (cfg_kernel_dir.empty())
        return -1;
    char *base = path_basename(cfg_kernel_dir.c_str());
    const char *lib = base ? strstr(base, "lib") : nullptr;
    if (lib != nullptr)
        cfg_arch_name = std::string(base, lib - base);
    free(base);
    return lib != nullptr ? 0 : -1;
}

void cfg_read_kernel_info()
{
    std::string info = cfg_kernel_path + ".info";
    if (cfg_read_variables_file(cfg_layer(LAYER_KERNEL_INFO), info.c_str(), 0) != 0 &&
        !file_exists(info.c_str())) // else refused, with its own message
        fprintf(stderr, "Warning:  %s does not exist\n", info.c_str());
}

int cfg_select_kernel(const char *name)
{
    if (cfg_kernel_name && *cfg_kernel_name == name)
        return 0;
    if (!cfg_kernel_name_ok(name)) {
        fprintf(stderr, "Ignoring the kernel name \"%s\": not a usable file name\n",
                string_shown(name).c_str());
        return 1;
    }
    cfg_kernel_name = name;
    cfg_set_variable(cfg_layer(LAYER_SETENV), "VEK_KERNEL", name, 1);

    std::string path;
    if (cfg_find_under_root(name, 0, &path) != 1) {
        // No kernel directory is better than the previous kernel's.
        cfg_kernel_path.clear();
        cfg_kernel_dir.clear();
        unset_variable(cfg_layer(LAYER_SETENV), "VEK_KERNEL_DIR");
        cfg_rebuild_search_path();
        return 1;
    }
    cfg_kernel_path = path;
    cfg_kernel_dir = dirname_of(path);
    cfg_set_variable(cfg_layer(LAYER_SETENV), "VEK_KERNEL_DIR", cfg_kernel_dir.c_str(), 1);

    int result = 0;
    if (cfg_arch_from_kernel_dir() != 0) {
        const char *arch = cfg_lookup("VEK_ARCH");
        cfg_arch_name = arch ? std::optional<std::string>(arch) : std::nullopt;
        if (!arch)
            result = 1;
    }
    cfg_read_kernel_info();
    cfg_rebuild_search_path();
    return result;
}

// ---- For vekc ----

int cfg_select_arch_and_kernel()
{
    if (const char *library = cfg_lookup("VEK_LIB")) {
        cfg_library_name = library;
        cfg_find_under_root(library, 1, &cfg_library_path);
    }
    const char *kernel = cfg_lookup("VEK_KERNEL");
    int result = 0;
    if (cfg_select_kernel(std::string(kernel ? kernel : "default").c_str()) != 0) {
        cfg_arch_name = "332";
        result = 1;
    }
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
    return joined(cfg_kernel_dir, script ? script : "usercode.ld");
}

std::string cfg_crt0()
{
    if (const char *crt0 = cfg_lookup("VEK_CRT0"))
        return joined(cfg_kernel_dir, crt0);
    return joined(cfg_kernel_dir, "usercrt0_" + cfg_arch_name.value_or("") + ".o");
}

int cfg_run_command(const std::vector<std::string> &words)
{
    if (cfg_show_flags[SHOW_ARGS]) {
        std::string text;
        for (const std::string &word : words)
            text += word + " ";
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
    const char *name = strncmp(word, "VEK_", 4) == 0 ? word + 4 : word;
    for (const char *setting : cfg_assignable_names)
        if (strncmp(name, setting, strlen(setting)) == 0)
            return 1;
    return 0;
}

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
