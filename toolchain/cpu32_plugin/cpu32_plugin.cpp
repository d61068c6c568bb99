// The gcc plugin that 332gcc loads into Debian's m68k cc1 (bin/332/cpu32.so)
// so that the code it writes is safe on the 68332's CPU32, which takes an
// address error on every word or long access at an odd address. That compiler
// is configured for m68k Linux, whose 68020 tolerates such accesses, and it
// writes them for ordinary C: a char array's initialiser or a strcat stored by
// longs at an odd offset, a struct of three chars passed in a word at an odd
// stack address, a struct of four chars copied whole in one long move where it
// lies after a char, a bit-field of 16 bits after a char read with one word
// load.
//
// Three rules close that:
//   - cc1 asks the target whether an access that may be misaligned is slow
//     before it moves blocks by pieces, expands initialisers, reads or writes
//     bit-fields and members of packed structs, or folds a memcpy into a load
//     and a store. It asks only where the place's alignment, or the offset
//     within it, falls short of the mode's, but it may hand over the
//     alignment of the enclosing object alone; so the answer is yes for every
//     mode wider than a byte, as for a target that cannot access misaligned
//     data at all, and cc1 goes by pieces the address allows. (Merging
//     neighbouring stores asks nothing: 332gcc passes
//     --param=store-merging-allow-unaligned=0 for it.)
//   - every struct and union is laid out the classic m68k way: aligned to 2
//     bytes and its size rounded up to a multiple of 2, as typed C lays out a
//     struct declared at the prompt. So a char-only struct, which cc1 moves
//     whole in a word or a long, never lies at an odd address. A packed struct,
//     and one declared under #pragma pack(1), keeps its own layout.
//   - some of cc1's later steps ask nothing: combine narrows the load of a
//     long and the shifts that take a bit-field out of it into a load of just
//     the field's bytes (a word at an odd address for a field of 16 bits
//     after a char), by the 68020's alignment rules, which are compiled into
//     it. The access keeps the alignment cc1 knows of its place, below 2
//     bytes; so a pass of ours, right after combine and the first splitting
//     of insns, moves every word or long access whose known alignment is
//     below 2 bytes through a register of its own, loaded and stored a byte
//     at a time. What it cannot split (an insn that takes no register there)
//     is left to a check just before the assembly is written: any word or
//     long access still aligned below 2 bytes fails the build with an error
//     at its line, instead of an address error on the board. Operands of asm
//     statements are the program's own and are left alone. An access whose
//     address is even all the same is neither split nor refused: one at an
//     even offset from the stack, frame or argument pointer, or through a
//     register that the code before it set to an even value, as gcc's
//     epilogue of a frame beyond 32 KiB does ("move.w #-32768,%a1", then
//     "movem.l -12(%a1,%fp.l),...").
// The stabs are written once the unit is compiled, so they carry the new sizes.
// The plugin also ends each unit's stabs where its code ends, so that binutils
// name library code linked behind it by the library's own symbols, and tells
// the converter the declared type of each parameter narrower than an int.
#include "gcc-plugin.h"
#include "plugin-version.h"
#include "tree.h"
#include "target.h"
#include "stor-layout.h"
#include "rtl.h"
#include "memmodel.h"
#include "emit-rtl.h"
#include "insn-config.h"
#include "expmed.h"
#include "expr.h"
#include "recog.h"
#include "rtl-iter.h"
#include "tree-pass.h"
#include "context.h"
#include "diagnostic-core.h"
#include "output.h"
#include "file-prefix-map.h"
#include "gstab.h"

#include <map>
#include <vector>

int plugin_is_GPL_compatible;

namespace {

const unsigned STRUCT_BOUNDARY = 16; // bits
const unsigned WORD_ALIGNMENT = 16;  // bits: what the CPU32 needs of a word or long access

bool slow_unaligned_access(machine_mode mode, unsigned int)
{
    return GET_MODE_ALIGNMENT(mode) > BITS_PER_UNIT;
}

// #pragma pack as it stood when each struct or union was laid out. The type is
// finished, and handed to us, only after the parser has looked at the tokens
// behind it, which may already have ended the pragma; so the layout's own
// question of the target, asked for every member as it is placed, notes it.
std::map<const_tree, unsigned> packing_at_layout;
bool (*answer_bitfield_layout)(const_tree);

bool note_packing(const_tree record)
{
    packing_at_layout[record] = maximum_field_alignment;
    return answer_bitfield_layout(record);
}

bool has_members(const_tree type)
{
    for (tree field = TYPE_FIELDS(type); field; field = DECL_CHAIN(field))
        if (TREE_CODE(field) == FIELD_DECL)
            return true;
    return false;
}

// The boundary a struct or union is raised to, in bits: 16, or less under
// #pragma pack. A type without members was never laid out member by member;
// the pragma as it stands now is its own.
unsigned boundary_of(const_tree type)
{
    unsigned packing = maximum_field_alignment;
    if (has_members(type)) {
        auto found = packing_at_layout.find(type);
        if (found != packing_at_layout.end())
            packing = found->second;
    }
    return packing != 0 && packing < STRUCT_BOUNDARY ? packing : STRUCT_BOUNDARY;
}

// Called for every type the C parser completes (for some twice).
void raise_layout(void *gcc_data, void *)
{
    tree type = (tree)gcc_data;
    if (type == NULL_TREE || !RECORD_OR_UNION_TYPE_P(type) || !COMPLETE_TYPE_P(type) ||
        TYPE_PACKED(type) || TREE_CODE(TYPE_SIZE(type)) != INTEGER_CST)
        return;
    unsigned boundary = boundary_of(type);
    if (TYPE_ALIGN(type) >= boundary)
        return;
    tree main = TYPE_MAIN_VARIANT(type);
    tree size = round_up(TYPE_SIZE(main), boundary);
    tree size_unit = round_up(TYPE_SIZE_UNIT(main), boundary / BITS_PER_UNIT);
    for (tree variant = main; variant; variant = TYPE_NEXT_VARIANT(variant)) {
        SET_TYPE_ALIGN(variant, boundary);
        TYPE_SIZE(variant) = size;
        TYPE_SIZE_UNIT(variant) = size_unit;
    }
    // The mode follows from the size and alignment: a struct of three chars,
    // now four bytes, may be moved and returned as a long.
    compute_record_mode(main);
    for (tree variant = TYPE_NEXT_VARIANT(main); variant; variant = TYPE_NEXT_VARIANT(variant))
        SET_TYPE_MODE(variant, TYPE_MODE(main));
}

// --- Word and long accesses at addresses that may be odd ---

// The stack, frame and argument pointers are even; the frames that gcc's m68k
// code lays out give some of their places an alignment of a byte all the same.
bool even_pointer(const_rtx x)
{
    if (!REG_P(x))
        return false;
    unsigned regno = REGNO(x);
    return regno == STACK_POINTER_REGNUM || regno == FRAME_POINTER_REGNUM ||
           regno == HARD_FRAME_POINTER_REGNUM || regno == ARG_POINTER_REGNUM;
}

// How many sets back a register's value is followed.
const int SETS_FOLLOWED = 4;

bool even_value(const_rtx x, const rtx_insn *insn, int depth);

// Whether the insn steps the register through an address that pushes, pops or
// walks with it, which no set of the insn shows.
bool increments(const rtx_insn *insn, const_rtx reg)
{
    subrtx_iterator::array_type array;
    FOR_EACH_SUBRTX (iter, array, PATTERN(insn), NONCONST)
        if (GET_RTX_CLASS(GET_CODE(*iter)) == RTX_AUTOINC && REG_P(XEXP(*iter, 0)) &&
            REGNO(XEXP(*iter, 0)) == REGNO(reg))
            return true;
    return false;
}

// Whether the register holds an even value when the insn runs: its last set
// before it, in the code that runs straight into it (no label between, where
// other code may jump in), puts an even value in the whole register.
bool holds_even(const_rtx reg, const rtx_insn *insn, int depth)
{
    for (const rtx_insn *before = PREV_INSN(insn); before; before = PREV_INSN(before)) {
        if (LABEL_P(before) || BARRIER_P(before))
            return false;
        if (!NONDEBUG_INSN_P(before))
            continue;
        if (increments(before, reg))
            return false;
        if (!reg_set_p(reg, before))
            continue;
        const_rtx set = single_set(before);
        return set && REG_P(SET_DEST(set)) && REGNO(SET_DEST(set)) == REGNO(reg) &&
               known_le(GET_MODE_SIZE(GET_MODE(SET_DEST(set))), UNITS_PER_WORD) &&
               even_value(SET_SRC(set), before, depth + 1);
    }
    return false;
}

// Whether x, an address or a part of one, is even when the insn runs: an even
// constant, an even pointer or a register known to hold an even value, a sum of
// even parts, a product or left shift with an even factor.
bool even_value(const_rtx x, const rtx_insn *insn, int depth)
{
    if (depth > SETS_FOLLOWED)
        return false;
    switch (GET_CODE(x)) {
    case CONST_INT:
        return INTVAL(x) % 2 == 0;
    case REG:
        return even_pointer(x) || holds_even(x, insn, depth);
    case PLUS:
    case MINUS:
        return even_value(XEXP(x, 0), insn, depth) && even_value(XEXP(x, 1), insn, depth);
    case MULT:
        return even_value(XEXP(x, 0), insn, depth) || even_value(XEXP(x, 1), insn, depth);
    case ASHIFT:
        return (CONST_INT_P(XEXP(x, 1)) && INTVAL(XEXP(x, 1)) > 0) ||
               even_value(XEXP(x, 0), insn, depth);
    case SIGN_EXTEND:
    case ZERO_EXTEND:
        return even_value(XEXP(x, 0), insn, depth);
    default:
        return false;
    }
}

// A word or long access of the insn whose place may lie at an odd address. A
// pointer incremented or decremented by the access moves by its size, 2 or 4.
bool misaligned(const_rtx x, const rtx_insn *insn)
{
    if (!MEM_P(x) || GET_MODE(x) == BLKmode || !maybe_gt(GET_MODE_SIZE(GET_MODE(x)), 1) ||
        MEM_ALIGN(x) >= WORD_ALIGNMENT)
        return false;
    const_rtx address = XEXP(x, 0);
    if (GET_RTX_CLASS(GET_CODE(address)) == RTX_AUTOINC)
        address = XEXP(address, 0);
    return !even_value(address, insn, 0);
}

bool is_asm(const rtx_insn *insn)
{
    return GET_CODE(PATTERN(insn)) == ASM_INPUT || asm_noperands(PATTERN(insn)) >= 0;
}

bool mentions(const_rtx x, const_rtx mem)
{
    subrtx_iterator::array_type array;
    FOR_EACH_SUBRTX (iter, array, x, NONCONST)
        if (MEM_P(*iter) && rtx_equal_p(*iter, mem))
            return true;
    return false;
}

bool mentions_misaligned(const_rtx x, const rtx_insn *insn)
{
    subrtx_iterator::array_type array;
    FOR_EACH_SUBRTX (iter, array, x, NONCONST)
        if (misaligned(*iter, insn))
            return true;
    return false;
}

// Whether the insn reads the place and whether it writes it. A write to part
// of it (a strict_low_part or zero_extract around it) reads it too; a clobber
// of it cannot be split.
bool uses_of(const rtx_insn *insn, const_rtx mem, bool *read, bool *written)
{
    rtx pattern = PATTERN(insn);
    int parts = GET_CODE(pattern) == PARALLEL ? XVECLEN(pattern, 0) : 1;
    *read = *written = false;
    for (int i = 0; i < parts; i++) {
        rtx part = GET_CODE(pattern) == PARALLEL ? XVECEXP(pattern, 0, i) : pattern;
        if (GET_CODE(part) == SET) {
            if (rtx_equal_p(SET_DEST(part), mem))
                *written = true;
            else if (mentions(SET_DEST(part), mem))
                *read = *written = true;
            *read = *read || mentions(SET_SRC(part), mem);
        } else if (mentions(part, mem)) {
            if (GET_CODE(part) == CLOBBER)
                return false;
            *read = true;
        }
    }
    return true;
}

// The place, a word or long whose alignment is below 2 bytes, taken through a
// register of its own: loaded a byte at a time before the insn where the insn
// reads it, stored so after it where the insn writes it. False, with nothing
// changed, where that cannot be done.
bool split_access(rtx_insn *insn, rtx mem)
{
    machine_mode mode = GET_MODE(mem);
    unsigned size = GET_MODE_SIZE(mode).to_constant();
    bool read, written;
    if ((size != 2 && size != 4) || side_effects_p(XEXP(mem, 0)) ||
        !uses_of(insn, mem, &read, &written))
        return false;
    // The store comes after the insn, at the same address.
    if (written && (!NONJUMP_INSN_P(insn) || modified_in_p(XEXP(mem, 0), insn)))
        return false;
    rtx place = copy_rtx(mem), reg = gen_reg_rtx(mode);
    if (!validate_replace_rtx(mem, reg, insn))
        return false;
    if (read) {
        start_sequence();
        rtx value = extract_bit_field(place, size * BITS_PER_UNIT, 0, 1, reg, mode, mode, false,
                                      nullptr);
        if (value != reg)
            emit_move_insn(reg, value);
        rtx_insn *load = get_insns();
        end_sequence();
        emit_insn_before_setloc(load, insn, INSN_LOCATION(insn));
    }
    if (written) {
        start_sequence();
        store_bit_field(place, size * BITS_PER_UNIT, 0, 0, size * BITS_PER_UNIT - 1, mode, reg,
                        false);
        rtx_insn *store = get_insns();
        end_sequence();
        emit_insn_after_setloc(store, insn, INSN_LOCATION(insn));
    }
    return true;
}

// A note that a register equals such a place would let a later pass put the
// access back.
void drop_notes_of_misaligned(rtx_insn *insn)
{
    for (rtx *link = &REG_NOTES(insn); *link;) {
        rtx note = *link;
        if ((REG_NOTE_KIND(note) == REG_EQUAL || REG_NOTE_KIND(note) == REG_EQUIV) &&
            mentions_misaligned(XEXP(note, 0), insn))
            *link = XEXP(note, 1);
        else
            link = &XEXP(note, 1);
    }
}

std::vector<rtx> misaligned_places(const rtx_insn *insn)
{
    std::vector<rtx> places;
    subrtx_var_iterator::array_type array;
    FOR_EACH_SUBRTX_VAR (iter, array, PATTERN(insn), NONCONST) {
        rtx x = *iter;
        if (!misaligned(x, insn))
            continue;
        bool seen = false;
        for (rtx place : places)
            seen = seen || rtx_equal_p(place, x);
        if (!seen)
            places.push_back(x);
    }
    return places;
}

void split_accesses(rtx_insn *insn)
{
    for (rtx place : misaligned_places(insn))
        split_access(insn, place);
    drop_notes_of_misaligned(insn);
}

void refuse_accesses(rtx_insn *insn)
{
    std::vector<rtx> places = misaligned_places(insn);
    if (places.empty())
        return;
    unsigned size = GET_MODE_SIZE(GET_MODE(places[0])).to_constant();
    const char *access = size == 2 ? "word" : size == 4 ? "long" : "multi-byte";
    error_at(INSN_LOCATION(insn),
             "this code makes a %s access at an address that may be odd, where the CPU32 "
             "takes an address error, and 332gcc could not split it into bytes",
             access);
}

// An RTL pass that hands each insn of a function to its visit, but debug insns
// and asm statements.
struct insn_pass : rtl_opt_pass {
    void (*visit)(rtx_insn *insn);

    insn_pass(const char *name, void (*visit)(rtx_insn *))
        : rtl_opt_pass({RTL_PASS, name, OPTGROUP_NONE, TV_NONE, PROP_rtl, 0, 0, 0, 0}, g),
          visit(visit)
    {
    }

    unsigned int execute(function *) override
    {
        for (rtx_insn *insn = get_insns(); insn; insn = NEXT_INSN(insn))
            if (NONDEBUG_INSN_P(insn) && !is_asm(insn))
                visit(insn);
        return 0;
    }
};

void add_pass(const char *name, opt_pass *pass, const char *after)
{
    register_pass_info info = {pass, after, 1, PASS_POS_INSERT_AFTER};
    register_callback(name, PLUGIN_PASS_MANAGER_SETUP, nullptr, &info);
}

// --- Where a unit's code ends, for binutils ---

// addr2line and objdump -l find an address's function and line in the stabs:
// the FUN entry at or below it, whose range reaches up to the next entry. Nothing
// of gcc's stabs ends a unit's last function there (binutils take neither its
// empty N_SO nor an empty FUN for an end), so it would take in the library code
// linked behind the unit. An N_SO naming a file with no function after it does
// end the range: for an address behind it binutils find no function or line in
// the stabs and name it by the symbol table. So a unit compiled with stabs ends
// with such an N_SO, its own name again, at a label in an empty code section of
// its own, the last of its object: the link scripts take each object's ".text"
// and ".text.*" sections together in their order, so the label lies right behind
// all of the unit's code. The converter leaves that N_SO out of the a.out.
void end_unit_code(void *, void *)
{
    if (!(write_symbols & DBX_DEBUG) || seen_error())
        return;
    switch_to_section(get_section(".text.~end", SECTION_CODE, NULL_TREE));
    fputs(".Lcpu32_unit_end:\n\t.stabs\t", asm_out_file);
    output_quoted_string(asm_out_file, remap_debug_filename(main_input_filename));
    fprintf(asm_out_file, ",%d,0,0,.Lcpu32_unit_end\n", N_SO);
}

// --- The declared types of narrow parameters, for the converter ---

// gcc's stabs give each parameter the type it is passed as: a _Bool, char or
// short parameter is the int that the caller promotes it to (at -O0 a local
// copy of the declared type follows, at -O and above nothing). So after each
// function's stabs a stab of our own names every parameter declared narrower
// than it is passed, with its declared type by the name of its integer type:
// "function:parameter:type". The converter gives the parameter's stab that
// type and leaves ours out of the a.out; binutils pass over a stab type they
// do not know.
const int N_PARAMETER_TYPE = 0xA6; // keep in step with toolchain/stabs.h

// The name under which gcc's stabs give an integer type of a byte or two:
// its own for _Bool and char, else that of the plain type of its size and
// signedness (a typedef's, a packed enum's); none for any other type.
const char *narrow_type_name(const_tree type)
{
    tree main = TYPE_MAIN_VARIANT(type);
    if (TREE_CODE(main) == BOOLEAN_TYPE)
        return "_Bool";
    if (main == char_type_node)
        return "char";
    if (!INTEGRAL_TYPE_P(main) || !tree_fits_uhwi_p(TYPE_SIZE_UNIT(main)))
        return nullptr;
    switch (tree_to_uhwi(TYPE_SIZE_UNIT(main))) {
    case 1:
        return TYPE_UNSIGNED(main) ? "unsigned char" : "signed char";
    case 2:
        return TYPE_UNSIGNED(main) ? "short unsigned int" : "short int";
    }
    return nullptr;
}

void note_narrow_parameters(void *, void *)
{
    tree function = current_function_decl;
    if (!(write_symbols & DBX_DEBUG) || seen_error() || function == NULL_TREE ||
        DECL_NAME(function) == NULL_TREE)
        return;
    for (tree parm = DECL_ARGUMENTS(function); parm; parm = DECL_CHAIN(parm)) {
        tree declared = TREE_TYPE(parm), passed = DECL_ARG_TYPE(parm);
        if (DECL_NAME(parm) == NULL_TREE || !INTEGRAL_TYPE_P(declared) || passed == NULL_TREE ||
            !INTEGRAL_TYPE_P(passed) || !tree_int_cst_lt(TYPE_SIZE(declared), TYPE_SIZE(passed)))
            continue;
        const char *type = narrow_type_name(declared);
        if (type != nullptr)
            fprintf(asm_out_file, "\t.stabs\t\"%s:%s:%s\",%d,0,0,0\n",
                    IDENTIFIER_POINTER(DECL_NAME(function)), IDENTIFIER_POINTER(DECL_NAME(parm)),
                    type, N_PARAMETER_TYPE);
    }
}

} // namespace

int plugin_init(struct plugin_name_args *info, struct plugin_gcc_version *version)
{
    if (!plugin_default_version_check(version, &gcc_version))
        return 1;
    targetm.slow_unaligned_access = slow_unaligned_access;
    answer_bitfield_layout = targetm.ms_bitfield_layout_p;
    targetm.ms_bitfield_layout_p = note_packing;
    register_callback(info->base_name, PLUGIN_FINISH_TYPE, raise_layout, nullptr);
    add_pass(info->base_name, new insn_pass("cpu32_split", split_accesses), "split1");
    add_pass(info->base_name, new insn_pass("cpu32_check", refuse_accesses), "shorten");
    register_callback(info->base_name, PLUGIN_FINISH_UNIT, end_unit_code, nullptr);
    register_callback(info->base_name, PLUGIN_ALL_PASSES_END, note_narrow_parameters, nullptr);
    return 0;
}
