// Variables files and setenv lines: the input is read as a "vek.cfg" file into
// the configuration layer (first byte: replace or keep names already there), and
// each of its lines is typed as "setenv" and "getenv"; then the whole store is
// listed and the settings read from it are looked up as vek and vekc read them.
#include <string>

#include "fuzz_support.h"
#include "vekpath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader input{data, size};
    int replace = input.byte() & 1;
    std::string text = input.rest();
    cfg_reset();
    std::string path = fuzz_file_with(text);
    if (path.empty())
        return 0;
    cfg_read_variables_file(cfg_layer(LAYER_CONFIG_FILE), path.c_str(), replace);

    io_stream *out = fuzz_null_stream();
    fuzz_reader lines{reinterpret_cast<const uint8_t *>(text.data()), text.size()};
    while (!lines.done()) {
        std::string line = lines.line();
        cfg_setenv_command(out, ("setenv " + line).c_str());
        cfg_getenv_command(out, line.c_str());
    }
    cfg_printenv_command(out);
    cfg_read_show_flags();
    cfg_is_true("VEK_SHOW_ARGS");
    uint32_t address;
    if (cfg_lookup("VEK_CODE_ADDR"))
        cfg_code_addr(&address);
    cfg_reset();
    return 0;
}
