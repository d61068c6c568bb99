// Variables lines and files, the "vek.cfg" files, and the shell's setenv,
// printenv and getenv.
#include "vekpath.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iob_wn.h"
#include "paths.h"
#include "strings.h"
#include "vekpath_parts.h"
#include "xmem.h"

// ---- Variables lines and files ----

static bool is_separator(char c)
{
    // Only blank and "=" separate; a tab is part of a name.
    return c == ' ' || c == '=';
}

static std::string trim_trailing_space(const char *start, const char *end)
{
    // Drops trailing white space, the line's newline and a carriage return included.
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
    // Only a run that ends the line can carry its newline, so only that one is trimmed: in
    // "ARCH\n" the name becomes "ARCH".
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
    // The comment mark is checked on the first word, before a leading "setenv" is skipped.
    if (!name.empty() && (name[0] == '#' || name[0] == ';'))
        return nullptr;
    if (name == "setenv")
        name = next_run(&cursor);
    // Example: "setenv ARCH = 332\r\n" gives name "setenv", then "ARCH", which becomes "VEK_ARCH";
    // the value is "332" with its carriage return and newline gone.
    if (name.compare(0, 4, "VEK_") != 0)
        name = "VEK_" + name;
    while (isspace((unsigned char)*cursor))
        cursor++;
    std::string value = trim_trailing_space(cursor, cursor + strlen(cursor));

    // With replace off, an existing name is kept here rather than in cfg_set_variable, so that
    // SHOW_ENV can say it was not overwritten.
    if (!replace && cfg_table_lookup(layer, name.c_str()) != nullptr) {
        if (cfg_show_flags[SHOW_ENV])
            fprintf(stderr, "  %s not overwritten\n", name.c_str());
    } else {
        cfg_set_variable(layer, name.c_str(), value.c_str(), 1);
        if (cfg_show_flags[SHOW_ENV])
            fprintf(stderr, "  %s=%s\n", name.c_str(), value.c_str());
    }
    // The name is returned even when not stored; string_temp keeps the copy alive for the caller.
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
    // Checked before reading, so a larger file is refused whole and closed.
    if (file != nullptr && file_size_of_stream(file) > CFG_FILE_MAX) {
        fclose(file);
        file = nullptr;
        refusal = "larger than 1 MB";
    }
    // A refusal (no regular file, too large) comes first and is always reported; a null file
    // without one means only "not found", reported only under SHOW_ENV.
    if (refusal != nullptr) {
        fprintf(stderr, "Not reading variables from %s: %s\n", path, refusal);
        return -1;
    }
    if (file == nullptr) {
        if (cfg_show_flags[SHOW_ENV])
            fprintf(stderr, "  File not found\n");
        return -1;
    }
    // 198 characters plus the terminator: a longer line is handed over in pieces, each parsed as a
    // line of its own.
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
    // When the join fails, "vek.cfg" in the current directory stands in as the global path.
    cfg_global_config_path = global ? global : "vek.cfg";
    free(global);
    bool global_read = cfg_read_variables_file(layer, cfg_global_config_path.c_str(), 1) == 0;
    if (global_read)
        printf("Read configuration from %s\n", cfg_global_config_path.c_str());
    // Both files are read with replace on into the same layer, so "./vek.cfg" overrides the global
    // file name by name.
    bool project_read = cfg_read_variables_file(layer, "./vek.cfg", 1) == 0;
    if (project_read)
        printf("%s configuration from %s\n", global_read ? "Updated" : "Read", "./vek.cfg");
    if (global_read || project_read)
        return;
    printf("ERROR: No configuration file\n");
    printf("Please create at least one of the following:\n");
    cfg_print_file_locations();
    fflush(stdout);
    // The program waits for return before exiting, so the message is seen when the window would
    // close.
    fprintf(stderr, "Please press return to exit...\n");
    getchar();
    fatal_exit(-1);
}

// ---- The shell's configuration commands ----

static void answer(io_stream *out, const std::string &text)
{
    // Written buffered, then flushed at once, so every command's answer reaches the stream before
    // it returns.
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
    // One header per layer, in the order of the layer indices.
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
            // The name is in this layer, so the lookup always hits; holder becomes the first layer
            // holding it, and an entry is listed only where that is this layer.
            int holder = index;
            cfg_lookup_layer(cfg_text_at(key), &holder);
            if (holder != index)
                continue; // shadowed by a layer of higher precedence
            char *line = string_printf_dup("\t%20s = %s\n", cfg_text_at(key), cfg_text_at(value));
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
    // "ARCH" and "VEK_ARCH" ask for the same variable.
    std::string full = strncmp(name, "VEK_", 4) == 0 ? name : std::string("VEK_") + name;
    const char *value = cfg_lookup(full.c_str());
    if (value == nullptr)
        answer(out, "Variable " + full + " is not set\n");
    else
        answer(out, "Variable " + full + " set to " + value + "\n");
    return 1;
}
