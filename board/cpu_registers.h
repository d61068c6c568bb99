// The registers of the board's processor, as a process keeps them between the
// slices it runs in (cpu.h) and as the board's own running of an instruction
// that the engine lacks takes them (cpu32.h).
#pragma once

#include <cstdint>

struct cpu_registers {
    uint32_t d[8];
    uint32_t a[8]; // a[6] is the frame pointer, a[7] the stack pointer
    uint32_t sr;
    uint32_t pc;
};

constexpr uint32_t CPU_SR_SUPERVISOR = 0x2000; // the S bit of sr

// Supervisor state, interrupt mask 0: how the kernel starts every process.
constexpr uint32_t CPU_START_SR = CPU_SR_SUPERVISOR;
