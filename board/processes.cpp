#include "processes.h"

#include <map>

#include "board_memory.h"
#include "board_text.h"
#include "builtins.h"
#include "event_loop.h"
#include "reply_cache.h"
#include "transmit.h"

static std::map<int, process> table;
static uint32_t stacks_start = 0, slot_size = 0;

constexpr uint32_t PROGRAM_RETURN = 0x12; // into the entry code, after its call of delay

void proc_set_stacks(uint32_t start, uint32_t size)
{
    stacks_start = start;
    slot_size = size / PROC_SLOTS & ~3u;
}

void proc_clear()
{
    for (auto &[pid, p] : table)
        loop_cancel_timer(p.timer);
    table.clear();
}

process *proc_find(int pid)
{
    auto found = table.find(pid);
    return found == table.end() ? nullptr : &found->second;
}

std::vector<const process *> proc_list()
{
    std::vector<const process *> list;
    for (const auto &[pid, p] : table)
        list.push_back(&p);
    return list;
}

uint32_t proc_stack_top(int slot)
{
    return stacks_start + (uint32_t)(slot + 1) * slot_size;
}

uint32_t proc_slot_size()
{
    return slot_size;
}

static uint32_t routine(const char *name)
{
    return builtin_named(name)->address;
}

// A frame at fp: the caller's frame pointer, then the return address.
static void put_frame(uint32_t fp, uint32_t caller_fp, uint32_t return_address)
{
    memory_write_u32(fp, caller_fp);
    memory_write_u32(fp + 4, return_address);
}

int proc_start_program(const std::string &name, uint32_t entry)
{
    int pid = proc_find(2) == nullptr ? 2 : -1;
    for (int n = 3; pid < 0 && n < PROC_SLOTS; n++)
        if (proc_find(n) == nullptr)
            pid = n;
    if (pid < 0)
        return -1;
    uint32_t outer = proc_stack_top(pid) - 8;
    uint32_t main_frame = outer - 8;
    uint32_t delay_frame = main_frame - 12;
    put_frame(outer, 0, 0);
    put_frame(main_frame, outer, routine("process_start") + BUILTIN_START_RETURN);
    put_frame(delay_frame, main_frame, entry + PROGRAM_RETURN);
    memory_write_u32(delay_frame + 8, 0x7FFFFFFF); // delay's argument: for ever
    process p{};
    p.pid = pid;
    p.kind = PROC_PROGRAM;
    p.state = PROC_RUNNING;
    p.name = name;
    p.entry = entry;
    p.pc = routine("delay") + BUILTIN_PC_OFFSET;
    p.fp = delay_frame;
    table[pid] = p;
    return pid;
}

uint32_t proc_call_frame(int slot, const std::vector<uint32_t> &args)
{
    uint32_t need = 16 + 4 * (uint32_t)args.size();
    if (slot < 0 || slot >= PROC_SLOTS || need > slot_size)
        return 0;
    uint32_t outer = proc_stack_top(slot) - 8;
    uint32_t first_arg = outer - 4 * (uint32_t)args.size();
    uint32_t fp = first_arg - 8;
    put_frame(outer, 0, 0);
    for (size_t i = 0; i < args.size(); i++)
        memory_write_u32(first_arg + 4 * (uint32_t)i, args[i]);
    put_frame(fp, outer, routine("kernel_call") + BUILTIN_CALL_RETURN);
    return fp;
}

static void report_end(const process &p, uint32_t code)
{
    transmit_report((uint32_t)p.pid, hex_word(code) + ";K");
}

static void call_returns(int pid)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return;
    std::string reply = hex_word(p->result, 8);
    cache_complete(p->request, reply);
    transmit_reply(p->request.seq, p->request.pid, reply);
    if (p->halted)
        report_end(*p, p->result);
    table.erase(pid);
}

static void arm_call(process *p, uint64_t ms)
{
    int pid = p->pid;
    p->due = loop_now() + ms;
    p->timer = loop_add_timer(ms, [pid] { call_returns(pid); });
}

void proc_start_call(int slot, uint32_t function, const std::string &name, uint32_t fp,
                     const frame_request &request, uint32_t result, uint32_t ms)
{
    process p{};
    p.pid = slot;
    p.kind = PROC_CALL;
    p.state = PROC_RUNNING;
    p.name = name;
    p.entry = function;
    p.pc = function + BUILTIN_PC_OFFSET;
    p.fp = fp;
    p.request = request;
    p.result = result;
    table[slot] = p;
    arm_call(&table[slot], ms);
}

int proc_halt(int pid, const std::string &reason)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return -1;
    if (p->state == PROC_STOPPED)
        return 0;
    p->state = PROC_STOPPED;
    p->halted = true;
    if (p->kind == PROC_CALL) {
        loop_cancel_timer(p->timer);
        uint64_t now = loop_now();
        p->left = p->due > now ? p->due - now : 0;
    }
    transmit_report((uint32_t)pid, hex_word(p->pc) + ";X" + reason);
    return 0;
}

int proc_continue(int pid)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return -1;
    if (p->state == PROC_STOPPED) {
        p->state = PROC_RUNNING;
        if (p->kind == PROC_CALL)
            arm_call(p, p->left);
    }
    return 0;
}

int proc_exit(int pid, uint32_t code)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return -1;
    if (p->kind == PROC_CALL) {
        p->result = code;
        p->halted = true; // the report is asked for
        loop_cancel_timer(p->timer);
        call_returns(pid);
        return 0;
    }
    report_end(*p, code);
    table.erase(pid);
    return 0;
}

int proc_kill(int pid)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return -1;
    loop_cancel_timer(p->timer);
    transmit_report((uint32_t)pid, hex_word(p->pc) + ";Xkilled");
    table.erase(pid);
    return 0;
}
