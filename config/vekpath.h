// The configuration of vek and vekc: a store of VEK_ variables of its own (never
// the process environment), the "vek.cfg" and ".info" files that fill it, and
// where things are - the installation root, the program directory, the search
// path, and the kernel the board runs with its directory and architecture.
//
// The store has four layers, in precedence order; a lookup takes the value from
// the first layer that holds the name:
//   LAYER_SETENV        the shell's setenv, the kernel selection, vekc's NAME=value
//   LAYER_LIBRARY_INFO  nothing fills it; it stays empty
//   LAYER_KERNEL_INFO   the selected kernel's ".info" file; the first definition wins
//   LAYER_CONFIG_FILE   the global "vek.cfg" under the root, then "./vek.cfg"
// A layer is a sorted table (table.h) of text pointers, name to value, owning
// its copies of both; names are case-sensitive and every stored one begins with
// "VEK_". Values are text, an empty value is stored as "1". Nothing is ever
// removed from the store but VEK_KERNEL_DIR, when a kernel is selected whose
// directory is found nowhere.
//
// A variables line (files and setenv alike) is a name, then blanks or "=" signs,
// then the value up to the end of the line without surrounding white space. A
// leading word "setenv" is skipped, "VEK_" is put before a name that lacks it, and
// a line whose name begins with "#" or ";" is a comment.
//
// The root and program directory come from the program's own path (its first
// argument word when that contains "/" and names a file, else the running
// executable) and are absolute; the program directory is also where the command
// runner looks for programs first. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "table.h"

struct io_stream;

enum { LAYER_SETENV, LAYER_LIBRARY_INFO, LAYER_KERNEL_INFO, LAYER_CONFIG_FILE, LAYER_COUNT };
enum { SHOW_PATHS, SHOW_ARGS, SHOW_ENV, SHOW_VERSION };

constexpr long CFG_FILE_MAX = 1 << 20; // no sane variables file is larger

extern int cfg_show_flags[4];                      // SHOW_VERSION starts at 1
extern const char *const cfg_assignable_names[14]; // ARCH ... SHOW_VERSION, for vekc
extern std::string cfg_global_config_path;

extern std::string cfg_root_dir;
extern std::string cfg_program_dir;
extern std::vector<std::string> cfg_search_path; // ".", library dir, kernel dir
extern std::string cfg_library_dir;              // set by vekc only
extern std::optional<std::string> cfg_kernel_name;
extern std::string cfg_kernel_path; // empty until a kernel is found
extern std::string cfg_kernel_dir;
extern std::optional<std::string> cfg_arch_name;
extern std::optional<std::string> cfg_library_name; // VEK_LIB, vekc only
extern std::string cfg_library_path;
extern int cfg_lsb_first;

// Variables and files.

// Finds the root, reads both "vek.cfg" files (or stops the program: neither
// exists), builds the search path and reads the show flags. Returns 0.
int cfg_init(int argc, char **argv);
// Back to the state before cfg_init: every layer empty, every setting at its
// start value. For tests, which try many configurations in one process.
void cfg_reset();
void cfg_read_config_files();
void cfg_print_file_locations();
// The layer of that index; the layers exist from the first use on.
table *cfg_layer(int index);
// 0 when read, -1 when the file cannot be opened, or is refused with a message on
// standard error: no regular file (a device never ends), or larger than
// CFG_FILE_MAX bytes. Lines are read 198 characters at a time; a longer line
// counts as several.
int cfg_read_variables_file(table *layer, const char *path, int replace);
// Stores the line's variable; its full name (a string_temp), or null for a
// comment line.
const char *cfg_parse_variable_line(table *layer, const char *line, int replace);
// The line into LAYER_SETENV. Returns 0.
int cfg_set_line(const char *text, int replace);
// Stores copies; with replace off an existing name is kept. Returns 0.
int cfg_set_variable(table *layer, const char *name, const char *value, int replace);
const char *cfg_table_lookup(const table *layer, const char *name);
// The value from the first layer holding the name and that layer's index
// (layer may be null); null when no layer holds it.
const char *cfg_lookup_layer(const char *name, int *layer);
const char *cfg_lookup(const char *name);
// 1 when set and its value, read as a decimal number the way atoi does, is not 0.
int cfg_is_true(const char *name);
// Sets each show flag whose VEK_SHOW_ variable is true; none is ever cleared.
void cfg_read_show_flags();

// The shell's commands; each writes its answer to out, flushes it and returns 1.
// setenv stores the whole command line, its leading word included, into
// LAYER_SETENV; printenv lists every layer with the variables it decides;
// getenv shows one variable ("VEK_" put in front when missing).
int cfg_setenv_command(io_stream *out, const char *line);
int cfg_printenv_command(io_stream *out);
int cfg_getenv_command(io_stream *out, const char *name);

// Directories, kernel and architecture.

// Sets cfg_program_dir and cfg_root_dir (and the runner's program directory);
// 1 when derived from the program's path, 0 when the defaults were taken.
int cfg_find_root_dirs(const char *word);
// ".", then cfg_library_dir when set, then cfg_kernel_dir when known. Returns 1.
int cfg_rebuild_search_path();
// The name itself when it exists as given, else the first directory of the
// search path that holds it: 1 and *path set, or 0.
int cfg_find_in_search_path(const char *name, std::string *path);
// The name in one entry of the root ("." included, so a file lying in the root
// itself is found too): 1 and *path set, 0 when not found, -1 when found twice
// (with a message on standard error). With direct set, the name itself counts
// first when it exists as given.
int cfg_find_under_root(const char *name, int direct, std::string *path);
// 1 when the board's kernel name can become a path and a command word: not
// empty, printable, no "/" or blanks, not "." or "..".
int cfg_kernel_name_ok(const char *name);
// Selects the kernel by name: 0 when kernel and architecture are known (or the
// name is the one selected already), 1 otherwise. A name that cfg_kernel_name_ok
// refuses is ignored with a message.
int cfg_select_kernel(const char *name);
// The architecture from the kernel directory's name (332lib gives 332): 0, or -1.
int cfg_arch_from_kernel_dir();
void cfg_read_kernel_info();
// Changes the current directory: 1, or 0 (errno says why) when it cannot.
int cfg_change_directory(const char *directory);

// For vekc.

// Library, kernel, architecture and byte order: 0, or 1 when the kernel or the
// architecture is not settled. A library that VEK_LIB names and that is not
// found is said on standard error and leaves cfg_library_path empty.
int cfg_select_arch_and_kernel();
// 0 and VEK_CODE_ADDR as a number (decimal, radix prefixes allowed), or -1 with
// a message when it is missing or not a number.
int cfg_code_addr(uint32_t *address);
std::string cfg_link_script();
std::string cfg_crt0();
// Runs the words as one command through the runner (shown on standard error,
// each word followed by a blank, when SHOW_ARGS is on); its exit status.
int cfg_run_command(const std::vector<std::string> &words);
const std::optional<std::string> &cfg_arch();
void cfg_report_no_arch();
void cfg_report_no_kernel();
// 1 when the word, after an optional "VEK_", begins with one of
// cfg_assignable_names (case-sensitive, no "=" needed): vekc stores it.
int cfg_is_setting(const char *word);
// The file vekc links from these command words when no "-o" names one: the
// first source list ("lis") among them, else the first source ("c", "s", "S"
// or "o"), without its suffix; settings and the word after "-o" are passed
// over. Empty when there is none. vekc and vek's "load" both name the linked
// file by it.
std::string cfg_linked_file_name(const std::vector<std::string> &words);
