#include "simkernel.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "aout_format.h"
#include "byteorder.h"
#include "stabs.h"

int simkernel_parse_functions(const std::string &text, std::vector<kernel_function> *functions,
                              std::string *error)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        kernel_function f;
        if (!(words >> std::hex >> f.address >> f.name)) {
            *error = "bad function line: " + line;
            return 0;
        }
        std::getline(words >> std::ws, f.signature);
        functions->push_back(f);
    }
    return 1;
}

// The stab type of a C signature's result: "1" int, "2=..." char pointer and so
// on; empty for a routine that is not a C function.
static std::string result_type(const kernel_function &f, std::map<std::string, bool> *defined)
{
    const struct {
        const char *prefix, *number, *definition;
    } results[] = {
        {"int ", "1", ""},       {"unsigned int ", "6", ""}, {"char *", "4", "=*2"},
        {"void *", "5", "=*3"}, {"void ", "3", ""},
    };
    if (f.signature.find(f.name + "(") == std::string::npos)
        return "";
    for (const auto &r : results) {
        if (f.signature.compare(0, strlen(r.prefix), r.prefix) != 0)
            continue;
        std::string type = r.number;
        if (!(*defined)[type])
            type += r.definition;
        (*defined)[r.number] = true;
        return type;
    }
    return "";
}

std::vector<unsigned char> simkernel_image(const std::vector<kernel_function> &functions,
                                           unsigned code_address)
{
    struct entry {
        std::string text;
        uint8_t type;
        uint32_t value;
    };
    std::vector<entry> entries{{"simkernel", N_SO, code_address},
                               {"int:t1=r1;-2147483648;2147483647;", N_LSYM, 0},
                               {"char:t2=r2;0;127;", N_LSYM, 0},
                               {"void:t3=3", N_LSYM, 0},
                               {"unsigned int:t6=r6;0;4294967295;", N_LSYM, 0}};
    std::map<std::string, bool> defined;
    for (const kernel_function &f : functions) {
        std::string type = result_type(f, &defined);
        if (!type.empty())
            entries.push_back({f.name + ":F" + type, N_FUN, f.address});
    }
    for (const kernel_function &f : functions)
        entries.push_back({"_" + f.name, N_TEXT | N_EXT, f.address});

    // The crt0 struct alone is the text; its checksum word makes the sum.
    unsigned char text[CRT0_SIZE] = {};
    target_write_u32(text + CRT0_CHECKSUM_WORD, SUMFIX_TARGET);
    aout_header header{AOUT_MAGIC, CRT0_SIZE, 0, 0,
                       (uint32_t)(entries.size() * AOUT_NLIST_SIZE), code_address, 0, 0};
    std::vector<unsigned char> image(AOUT_HEADER_SIZE);
    aout_encode_header(header, image.data());
    image.insert(image.end(), text, text + CRT0_SIZE);
    std::vector<unsigned char> strings(4, 0);
    for (const entry &e : entries) {
        unsigned char bytes[AOUT_NLIST_SIZE];
        aout_encode_nlist({(uint32_t)strings.size(), e.type, 0, 0, e.value}, bytes);
        image.insert(image.end(), bytes, bytes + sizeof bytes);
        strings.insert(strings.end(), e.text.begin(), e.text.end());
        strings.push_back(0);
    }
    target_write_u32(strings.data(), (uint32_t)strings.size());
    image.insert(image.end(), strings.begin(), strings.end());
    return image;
}

std::string simkernel_header(const std::vector<kernel_function> &functions)
{
    std::string text = "/* The simulated board's kernel functions, callable from board programs.\n"
                       "   Made from boardsim's function table; do not edit. */\n"
                       "#ifndef KERNEL_H\n#define KERNEL_H\n\n";
    for (const kernel_function &f : functions)
        if (f.signature.find(f.name + "(") != std::string::npos)
            text += f.signature + ";\n";
    return text + "\n#endif\n";
}

int simkernel_map_addresses(const std::string &map, unsigned *code, unsigned *free_ram,
                            std::string *error)
{
    bool have_code = false, have_free = false;
    std::istringstream lines(map);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword, type, device, name;
        unsigned start, size;
        if (!(words >> keyword >> type >> device >> std::hex >> start >> size) ||
            keyword != "block")
            continue;
        std::getline(words >> std::ws, name);
        if (!have_code && type == "code" && name == "kernel") {
            *code = start;
            have_code = true;
        }
        if (!have_free && type == "unused" && device == "RAM") {
            *free_ram = start;
            have_free = true;
        }
    }
    if (!have_code || !have_free) {
        *error = "the memory map has no kernel code block or no free RAM";
        return 0;
    }
    return 1;
}

std::string simkernel_info(unsigned free_ram)
{
    char text[200];
    snprintf(text, sizeof text,
             "# The simulated board's kernel. Where vekc links programs: its first free RAM.\n"
             "VEK_CODE_ADDR 0x%x\n",
             free_ram);
    return text;
}
