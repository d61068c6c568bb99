// The store, its start and its reset; the variables files and the shell's
// commands are in vekpath_vars.cpp, directories, kernel and architecture in
// vekpath_dirs.cpp, what vekc asks in vekpath_vekc.cpp.
#include "vekpath.h"

#include <cstdlib>
#include <cstring>

#include "strings.h"
#include "vekpath_parts.h"
#include "xmem.h"

// Indexed by SHOW_PATHS, SHOW_ARGS, SHOW_ENV and SHOW_VERSION; only the version flag starts on,
// and cfg_reset puts back exactly these values.
int cfg_show_flags[4] = {0, 0, 0, 1};
// cfg_is_setting matches a word against these as prefixes, so a word such as "VEK_ARCH=332" or
// "CRT0x" counts as a setting.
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

// Every layer is made on the first call, whatever the index, so the four layers always exist
// together; each slot holds a char* key and a char* value, ordered by table_cmp_string.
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

// Slots are raw bytes with no alignment promise, so the pointer is copied out with memcpy rather
// than read through a cast.
char *cfg_text_at(const void *bytes)
{
    char *text;
    memcpy(&text, bytes, sizeof text);
    return text;
}

const char *cfg_table_lookup(const table *layer, const char *name)
{
    // The key is the pointer itself, so the table gets the address of name, not the text.
    const void *value = table_lookup(layer, &name);
    return value ? cfg_text_at(value) : nullptr;
}

void cfg_unset_variable(table *layer, const char *name)
{
    int32_t position;
    // A missing name is no error: nothing changes.
    if (!table_find(layer, &name, &position))
        return;
    unsigned char *slot = layer->slots + (size_t)position * layer->slot_size;
    // Both pointers are taken before the delete, which gives up the slot; only then are the texts
    // freed.
    char *old_name = cfg_text_at(slot), *old_value = cfg_text_at(slot + layer->key_size);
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
    // The old copies are read out before the insert and freed only after it succeeds, so a failed
    // insert leaves the stored entry in place.
    char *old_name = present ? cfg_text_at(layer->slots + (size_t)position * layer->slot_size) : nullptr;
    char *old_value = present ? cfg_text_at(layer->slots + (size_t)position * layer->slot_size +
                                        layer->key_size)
                              : nullptr;
    char *name_copy = string_dup(name);
    // An empty value becomes "1": a line "VEK_DEBUG" alone then reads as true for cfg_is_true.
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
    // Layers are tried from index 0 up, so LAYER_SETENV beats everything and LAYER_CONFIG_FILE
    // loses to all; *layer is written only on a hit.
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

// Decimal only: "2" is true, "0", "no" and "0x1" are false (strtol stops at the "x" after reading
// 0).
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
    // A flag already on stays on even when its variable is 0 or missing.
    for (int flag = 0; flag < 4; flag++)
        if (cfg_is_true(names[flag]))
            cfg_show_flags[flag] = 1;
}

// ---- Start and reset ----

void cfg_reset()
{
    if (layers_made) {
        for (table &layer : layers) {
            int32_t position;
            void *key, *value;
            table_iter_reset(&layer, &position);
            // Each key and value is a copy owned by the layer, so both are freed before the slots
            // go.
            while (table_iter_next(&layer, &position, &key, &value)) {
                free(cfg_text_at(key));
                free(cfg_text_at(value));
            }
            free(layer.slots);
            // With layers_made false again, the next cfg_layer call makes fresh empty tables.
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
    // Makes all layers before anything can store into them.
    cfg_layer(LAYER_SETENV);
    // The root has to be known first, since cfg_read_config_files looks for the global "vek.cfg"
    // under it; with no arguments the empty word holds no "/", so the running executable decides.
    cfg_find_root_dirs(argc > 0 ? argv[0] : "");
    cfg_read_config_files();
    cfg_rebuild_search_path();
    // Last, so VEK_SHOW_ variables from either "vek.cfg" count; the tracing of those files
    // themselves sees only flags set before.
    cfg_read_show_flags();
    return 0;
}
