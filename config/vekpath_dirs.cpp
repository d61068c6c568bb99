// Where things are: the root and program directories, the search path, the
// current directory, and the kernel the board runs with its architecture.
#include "vekpath.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "paths.h"
#include "runner.h"
#include "strings.h"
#include "vekpath_parts.h"

// ---- Directories ----

std::string cfg_dirname_of(const std::string &path)
{
    // path_dirname returns a copy the caller frees; null gives an empty string.
    char *directory = path_dirname(path.c_str());
    std::string result = directory ? directory : "";
    free(directory);
    return result;
}

std::string cfg_joined(const std::string &directory, const std::string &name)
{
    char *path = path_join(directory.c_str(), name.c_str());
    std::string result = path ? path : "";
    free(path);
    return result;
}

// The directory as an absolute path, symbolic links and "." resolved.
static std::string absolute_directory(const std::string &directory)
{
    // An empty directory means the current one; realpath allocates its result when given null.
    if (char *resolved = realpath(directory.empty() ? "." : directory.c_str(), nullptr)) {
        std::string result = resolved;
        free(resolved);
        return result;
    }
    // When realpath fails (for example, the directory does not exist), an absolute path is kept as
    // given and a relative one is put under the current directory: "bin" in "/home/u" gives
    // "/home/u/bin".
    if (!directory.empty() && directory[0] == '/')
        return directory;
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? cfg_joined(here, directory) : directory;
}

static std::string own_executable()
{
    char path[PATH_MAX];
    // readlink adds no terminator, so the length it returns builds the string; a failure returns
    // -1 and yields "".
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, length) : "";
}

int cfg_find_root_dirs(const char *word)
{
    std::string program;
    // A word like "./bin/vek" that names an existing file is used; a bare "vek" from the shell's
    // search is not, since it would resolve against the current directory.
    if (strchr(word, '/') != nullptr && file_exists(word))
        program = word;
    else
        program = own_executable();
    int derived = !program.empty();
    if (derived) {
        // Example: "/opt/vek/bin/vek" gives program directory "/opt/vek/bin" and root "/opt/vek".
        cfg_program_dir = absolute_directory(cfg_dirname_of(program));
        cfg_root_dir = cfg_dirname_of(cfg_program_dir);
    } else {
        cfg_root_dir = "/usr/local/vek";
        cfg_program_dir = "/usr/local/vek/bin";
    }
    // The runner looks for programs here first, so it is told on both branches.
    runner_set_program_dir(cfg_program_dir);
    return derived;
}

int cfg_rebuild_search_path()
{
    // Rebuilt from scratch each time, so a cleared library or kernel directory drops out of it.
    cfg_search_path = {"."};
    if (!cfg_library_dir.empty())
        cfg_search_path.push_back(cfg_library_dir);
    if (!cfg_kernel_dir.empty())
        cfg_search_path.push_back(cfg_kernel_dir);
    return 1;
}

int cfg_find_in_search_path(const char *name, std::string *path)
{
    // The name as given, relative to the current directory or absolute, wins over every search
    // path entry.
    if (file_exists(name)) {
        *path = name;
        return 1;
    }
    for (const std::string &directory : cfg_search_path) {
        std::string candidate = cfg_joined(directory, name);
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
    // A null list (the root cannot be listed) is treated as empty, so the result is 0.
    for (char **entry = entries; entry && *entry; entry++) {
        std::string candidate = cfg_joined(cfg_joined(cfg_root_dir, *entry), name);
        if (!file_exists(candidate.c_str()))
            continue;
        // A second hit ends the search with -1; *path is written only when exactly one entry holds
        // the name, e.g. root/a/k1 and root/b/k1 for "k1" give -1.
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
    // Everything before the first "lib" is the architecture: "332lib" gives "332", "mylib2" gives
    // "my"; a directory with no "lib" leaves cfg_arch_name as it was.
    const char *lib = base ? strstr(base, "lib") : nullptr;
    if (lib != nullptr)
        cfg_arch_name = std::string(base, lib - base);
    free(base);
    return lib != nullptr ? 0 : -1;
}

void cfg_read_kernel_info()
{
    std::string info = cfg_kernel_path + ".info";
    // replace is 0, so in the .info file the first definition of a name wins; the warning is given
    // only when the file is really absent, since a refused file has already been reported.
    if (cfg_read_variables_file(cfg_layer(LAYER_KERNEL_INFO), info.c_str(), 0) != 0 &&
        !file_exists(info.c_str())) // else refused, with its own message
        fprintf(stderr, "Warning:  %s does not exist\n", info.c_str());
}

int cfg_select_kernel(const char *name)
{
    // The same name again returns 0 at once, without a new search or a reread of the .info file.
    if (cfg_kernel_name && *cfg_kernel_name == name)
        return 0;
    if (!cfg_kernel_name_ok(name)) {
        fprintf(stderr, "Ignoring the kernel name \"%s\": not a usable file name\n",
                string_shown(name).c_str());
        return 1;
    }
    cfg_kernel_name = name;
    // VEK_KERNEL is stored before the search, so it names the kernel even when the search fails.
    cfg_set_variable(cfg_layer(LAYER_SETENV), "VEK_KERNEL", name, 1);

    std::string path;
    // direct is 0: a file of that name in the current directory does not count, only one under the
    // root.
    if (cfg_find_under_root(name, 0, &path) != 1) {
        // No kernel directory is better than the previous kernel's.
        cfg_kernel_path.clear();
        cfg_kernel_dir.clear();
        cfg_unset_variable(cfg_layer(LAYER_SETENV), "VEK_KERNEL_DIR");
        cfg_rebuild_search_path();
        return 1;
    }
    cfg_kernel_path = path;
    cfg_kernel_dir = cfg_dirname_of(path);
    cfg_set_variable(cfg_layer(LAYER_SETENV), "VEK_KERNEL_DIR", cfg_kernel_dir.c_str(), 1);

    int result = 0;
    if (cfg_arch_from_kernel_dir() != 0) {
        // When the directory's name gives no architecture, VEK_ARCH from any layer decides, and
        // its absence is the failing case.
        const char *arch = cfg_lookup("VEK_ARCH");
        cfg_arch_name = arch ? std::optional<std::string>(arch) : std::nullopt;
        if (!arch)
            result = 1;
    }
    // The .info file is read after the architecture is settled, and the search path is rebuilt
    // last so the new kernel directory is in it.
    cfg_read_kernel_info();
    cfg_rebuild_search_path();
    return result;
}
