// The kernel directory's files that stand for the simulated board's kernel,
// made at build time from what boardsim itself prints, so that they cannot
// disagree with it:
//   - from its function table ("boardsim -functions": "<hex address> <name>
//     <signature>" lines), the kernel a.out "simkernel" - a crt0 struct at the
//     kernel's code address whose checksum word makes the sum right, a text
//     symbol "_<name>" for every function, and FUN stabs giving the C ones their
//     return types - and the header "kernel.h" with their prototypes, both
//     of the table's signatures, so that the prompt and board programs give
//     the functions the same types;
//   - from its memory map ("boardsim -print_map"), "simkernel.info" with VEK_CODE_ADDR,
//     the start of the first free RAM block, where vekc links programs.
#pragma once

#include <string>
#include <vector>

struct kernel_function {
    unsigned address;
    std::string name, signature;
};

// 1, or 0 and *error for a line that is not "<hex> <name> <signature>".
int simkernel_parse_functions(const std::string &text, std::vector<kernel_function> *functions,
                              std::string *error);
// The a.out image, its text at code_address.
std::vector<unsigned char> simkernel_image(const std::vector<kernel_function> &functions,
                                           unsigned code_address);
std::string simkernel_header(const std::vector<kernel_function> &functions);
// From the map text: the start of the kernel's code block and of the first free
// RAM block; 1, or 0 and *error.
int simkernel_map_addresses(const std::string &map, unsigned *code, unsigned *free_ram,
                            std::string *error);
std::string simkernel_info(unsigned free_ram);
