// Rewrites the stabs that gcc 12 writes (-gstabs) into the plain form that vek's
// symbol reader parses. The reader knows the stab kinds GSYM, FUN, STSYM, RSYM,
// LSYM, PSYM (read), SLINE, SO, SOL, LBRAC, RBRAC (passed over) and a small type
// grammar; it keeps one table of type numbers 0..999 and names every struct,
// union and enum, and every range atom, after the stab that defines it.
//
// The form written, per compilation unit (from one N_SO to the next):
//   - Type numbers are plain decimals, 1 upwards in order of first use, instead
//     of gcc's "(file,number)" pairs.
//   - Right after the unit's N_SO entries come LSYM stabs that define its types,
//     each before any stab that uses it: first the base types,
//     "int:t1=r1;-2147483648;2147483647;", named by the reader's atom names (a
//     range named otherwise, _Bool included, is written under the atom of its
//     bounds and then named by a "name:tN" of its own; a range without a name
//     becomes that atom's number); "void:tN=N"; then every named struct, union,
//     enum and typedef as "tag:TN=s8x:1,0,32;y:1,32,32;;", "tag:TN=eA:0,B:1,;"
//     and "name:tN=M" (a typedef of an unnamed struct defines it: "p:t5=6=s8...").
//   - Other stabs keep their place: "main:F1", "x:G7=*8", "calls:V1", "i:1",
//     "argc:p1". A type used there for the first time is defined where it is
//     used: "*N", "fN", "arN;lo;hi;M" (the index type a plain number), or an
//     unnamed "sN..." (its tag is then the stab's own name, as the reader does).
//   - A struct or union defined inside the members of a named one is named after
//     its place and hoisted like the named ones: "list.hdr:T2=s4a:1,0,32;;",
//     then "list:T3=s8hdr:2,0,32;next:4=*3,32,32;;". Written in place it would
//     take the outer one's tag, which the reader then binds to the inner one.
//   - A struct met again while it is being defined refers to its own number; one
//     not defined yet (a cycle through another named type) is "xsTAG:".
//   - Constants ("limit:c=i64", gcc's stab of a static const that it folded
//     away, and the forms "c=eTYPE,VALUE" and "c=rVALUE"), which the reader has
//     no descriptor for, become the members of one enum of the unit's, written
//     with its types: "const:TN=elimit:64,k_pos:7,;". The reader binds each name
//     to its value, which then computes as an int: gcc's stab does not tell the
//     constant's own type. A constant that is no int (a real, or beyond int's
//     range) is left out without a word.
//   - A parameter that gcc gives as the int it is passed as, but that is declared
//     _Bool, char or short (signed or unsigned), takes its declared type, defined
//     with the unit's types where gcc did not define it, and its place moves to
//     that type's bytes, the low ones of the int: "b:p1" at 8 becomes "b:p2" at
//     11, where 2 is the unit's _Bool. The plugin of 332gcc says which: after
//     a function's stabs, a record of its own for each such parameter, an
//     N_PARAMETER_TYPE "function:parameter:type", the type by gcc's name for it
//     ("ab:b:_Bool", "f:n:short unsigned int").
//   - Dropped: the N_OPT marker, N_BINCL/N_EINCL/N_EXCL, empty N_FUN ends, the
//     N_SO that names a unit again where its code ends (for binutils), the
//     parameter records, the t/T stabs that were moved up, and stabs the
//     converter cannot read (with a warning). N_LCSYM (a static in bss) becomes
//     N_STSYM; the register parameter descriptor "P" becomes "p"; const and
//     volatile ('k', 'B') and '@' attributes are left out.
//   - A unit that would need more than 999 type numbers keeps its other entries
//     but loses its type stabs, with a warning.
#pragma once

#include <string>
#include <vector>

#include "elf_file.h"

enum {
    N_GSYM = 0x20,
    N_FUN = 0x24,
    N_STSYM = 0x26,
    N_LCSYM = 0x28,
    N_OPT = 0x3C,
    N_RSYM = 0x40,
    N_SO = 0x64,
    N_LSYM = 0x80,
    N_BINCL = 0x82,
    N_PSYM = 0xA0,
    N_EINCL = 0xA2,
    N_PARAMETER_TYPE = 0xA6, // our own: the plugin's record of a narrow parameter
    N_EXCL = 0xC2,
};

std::vector<stab_entry> stabs_rewrite(const std::vector<stab_entry> &input,
                                      std::vector<std::string> *warnings);
