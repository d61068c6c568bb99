// The gcc plugin that 332gcc loads into Debian's m68k cc1 (bin/332/cpu32.so)
// so that the code it writes is safe on the 68332's CPU32, which takes an
// address error on every word or long access at an odd address. That compiler
// is configured for m68k Linux, whose 68020 tolerates such accesses, and it
// writes them for ordinary C: a char array's initialiser or a strcat stored by
// longs at an odd offset, a struct of three chars passed in a word at an odd
// stack address, a struct of four chars copied whole in one long move where it
// lies after a char.
//
// Two rules close that:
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
// The stabs are written once the unit is compiled, so they carry the new sizes.
#include "gcc-plugin.h"
#include "plugin-version.h"
#include "tree.h"
#include "target.h"
#include "stor-layout.h"

#include <map>

int plugin_is_GPL_compatible;

namespace {

const unsigned STRUCT_BOUNDARY = 16; // bits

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

} // namespace

int plugin_init(struct plugin_name_args *info, struct plugin_gcc_version *version)
{
    if (!plugin_default_version_check(version, &gcc_version))
        return 1;
    targetm.slow_unaligned_access = slow_unaligned_access;
    answer_bitfield_layout = targetm.ms_bitfield_layout_p;
    targetm.ms_bitfield_layout_p = note_packing;
    register_callback(info->base_name, PLUGIN_FINISH_TYPE, raise_layout, nullptr);
    return 0;
}
