/*
 * Keeps the fault knobs in file statics: a remaining count per kind, used up one at a time by
 * fault_take, plus a reply delay and a park time. faults_clear restores the defaults, 0 and 200
 * ms, but leaves the junk generator's state running, so junk differs after a clear.
 */
#include "faults.h"

static int armed[FAULT_KINDS];
static uint32_t delay_ms = 0;
static int64_t park_ms = 200;
static uint32_t junk_state = 0x2545F491;

static const char *const names[FAULT_KINDS] = {"drop", "corrupt", "garbage", "fejunk", "park"};

void fault_arm(fault_kind kind, int count)
{
    // A negative count disarms the knob, stored as 0.
    armed[kind] = count < 0 ? 0 : count;
}

bool fault_take(fault_kind kind)
{
    if (armed[kind] == 0)
        return false;
    armed[kind]--;
    return true;
}

const char *fault_name(fault_kind kind)
{
    return names[kind];
}

void fault_set_delay(uint32_t ms)
{
    delay_ms = ms;
}

uint32_t fault_delay()
{
    return delay_ms;
}

void fault_set_park_time(int64_t ms)
{
    park_ms = ms;
}

int64_t fault_park_time()
{
    return park_ms;
}

void faults_clear()
{
    for (int &count : armed)
        count = 0;
    delay_ms = 0;
    park_ms = 200;
}

std::string faults_summary()
{
    std::string text;
    for (int kind = 0; kind < FAULT_KINDS; kind++)
        text += std::string(names[kind]) + " " + std::to_string(armed[kind]) + " ";
    return text + "delay " + std::to_string(delay_ms) + " park_time " + std::to_string(park_ms);
}

static uint32_t next_junk()
{
    // A 32-bit xorshift step with shifts 13, 17 and 5; from a non-zero state it never reaches
    // zero, so the sequence never sticks.
    junk_state ^= junk_state << 13;
    junk_state ^= junk_state >> 17;
    junk_state ^= junk_state << 5;
    return junk_state;
}

std::string fault_garbage_bytes()
{
    // Line noise: printable bytes, a "#" now and then, never the "$" of a frame.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789#:,;RHS \r\n";
    std::string junk;
    // Between 4 and 15 characters.
    size_t length = 4 + next_junk() % 12;
    for (size_t i = 0; i < length; i++)
        junk += alphabet[next_junk() % (sizeof alphabet - 1)];
    return junk;
}

std::string fault_fejunk_bytes()
{
    return std::string("\xFE\x20\xFE\x41\xFE\xFF\xFE\xFE", 8);
}
