// The board running 68k code: calls into loaded code, programs as processes in
// time slices, the kernel's functions called from code, and faults. The code is
// tests/board/code/programs.c, built by the cross compiler for 0x120000.
#include "board_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "board_memory.h"
#include "builtins.h"
#include "control.h"
#include "cpu.h"
#include "cpu32.h"
#include "processes.h"
#include "requests.h"

namespace {

constexpr uint32_t CODE_AT = 0x120000;

uint32_t hex_value(const std::string &text)
{
    return (uint32_t)strtoul(text.c_str(), nullptr, 16);
}

// An address as the board's reports name it.
std::string eight_digits(uint32_t address)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", (unsigned)address);
    return text;
}

class BoardCode : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        std::ifstream image(VEK_BOARD_TEST_CODE ".bin", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(memory_write(CODE_AT, (const unsigned char *)bytes.data(), (uint32_t)bytes.size()),
                  MEM_OK);
        std::ifstream names(VEK_BOARD_TEST_CODE ".sym");
        for (std::string line; std::getline(names, line);) {
            std::istringstream fields(line);
            std::string address, type, name;
            fields >> address >> type >> name;
            symbols[name] = hex_value(address);
        }
        ASSERT_EQ(ask("D120000,1000:programs"), "OK");
        ASSERT_EQ(ask("D"), "OK");
    }

    uint32_t at(const std::string &name)
    {
        EXPECT_EQ(symbols.count(name), 1u) << name;
        return symbols[name];
    }

    // The function that holds pc: the nearest symbol at or below it.
    std::string function_at(uint32_t pc)
    {
        std::string best = "?";
        uint32_t best_address = 0;
        for (const auto &[name, address] : symbols)
            if (address <= pc && address >= best_address) {
                best = name;
                best_address = address;
            }
        return best;
    }

    std::string call(const std::string &name, std::initializer_list<uint32_t> args, int pid = 0)
    {
        return ask(call_body(at(name), args), pid);
    }

    // The result of a call that may run beyond its first slice (a slice ends at
    // a time limit as well, so how far one gets depends on the machine).
    std::string result_of(const std::string &name, std::initializer_list<uint32_t> args,
                          int pid = 0)
    {
        std::string first = call(name, args, pid);
        for (int slices = 0; first == "W" && slices < 100000; slices++) {
            proc_run_slice();
            for (const reply_frame &f : take().frames)
                if (f.seq == seq)
                    return f.body;
        }
        return first;
    }

    uint32_t word_at(uint32_t address)
    {
        return hex_value(ask("m" + hex_text(address) + ",4"));
    }

    // The functions of a process's frames, innermost first, as the host walks them.
    std::vector<std::string> walk(int pid)
    {
        uint32_t pc = hex_value(ask("wpc", -pid)), fp = hex_value(ask("wfp", -pid));
        std::vector<std::string> chain{function_at(pc)};
        while (fp != 0 && chain.size() < 20) {
            pc = word_at(fp + 4);
            fp = word_at(fp);
            if (pc != 0)
                chain.push_back(function_at(pc));
        }
        return chain;
    }

    struct sliced_run {
        cpu_stop stop;
        cpu_registers regs;
        int slices;
        uint32_t first_sr; // the status register as the first slice left it
    };

    // function(arg) run by the processor alone, at most blocks basic blocks a
    // slice, each slice going on from the registers the one before gave back,
    // until it returns into the kernel or faults.
    sliced_run run_in_slices(const std::string &function, uint32_t arg, uint64_t blocks)
    {
        uint32_t sp = proc_stack_top(5) - 8;
        EXPECT_EQ(memory_write_u32(sp + 4, arg), MEM_OK);
        EXPECT_EQ(memory_write_u32(sp, builtin_named("kernel_call")->address + BUILTIN_CALL_RETURN),
                  MEM_OK);
        sliced_run run{};
        run.regs.a[7] = sp;
        run.regs.sr = CPU_START_SR;
        run.regs.pc = at(function);
        for (; run.slices < 100000; run.slices++) {
            run.stop = cpu_run(&run.regs, blocks, cpu_clock_ns() + 1000000000);
            if (run.slices == 0)
                run.first_sr = run.regs.sr;
            if (run.stop.kind != CPU_SPENT)
                break;
        }
        uint32_t back = builtin_named("kernel_call")->address + BUILTIN_CALL_RETURN;
        if (run.stop.kind != CPU_FAULT)
            EXPECT_EQ(run.stop.address, back);
        return run;
    }

    void run_slices(int most = 1000)
    {
        while (most-- > 0 && proc_run_slice())
            ;
    }

    // A program kept in EEPROM at at, as a load places one linked for RAM: its crt0
    // struct (the data linked at data, 16 bytes of it and 16 of bss, the
    // initializers where a RAM load would put them, 0 when it runs in place), a loop,
    // and its initializers after the text, 0x30 bytes of it. Its RAM is then
    // data - 0x30 to data + 0x20. It never copies itself: the kernel goes by the words.
    std::string keep_in_eeprom(uint32_t at, const std::string &name, uint32_t data,
                               bool linked_for_ram = true)
    {
        char words[200];
        snprintf(words, sizeof words, "6000001E%08X0000000000000010" "0000000000000010%08X00000000"
                 "60FE", (unsigned)data, (unsigned)(linked_for_ram ? data + 0x20 : 0));
        std::string code = words + std::string(2 * 0x40 - strlen(words), '0');
        EXPECT_EQ(ask("D" + hex_text(at) + ",40:" + name), "OK");
        EXPECT_EQ(ask("M" + hex_text(at) + ",40:" + code), "OK");
        EXPECT_EQ(ask("D"), "OK");
        return hex_text(at);
    }

    // The report of a call of function that ends its process with a fault: the
    // address and the reason (the fault's kind, for a fault of the code).
    struct fault_report {
        uint32_t pc = 0;
        std::string reason;
    };

    fault_report report_of(const std::string &function, std::initializer_list<uint32_t> args = {})
    {
        host_view view = send(call_body(at(function), args), -2);
        fault_report report;
        EXPECT_EQ(view.frames.size(), 2u) << function;
        if (view.frames.size() != 2)
            return report;
        EXPECT_EQ(view.frames[0].body, "W") << function;
        EXPECT_EQ(view.frames[1].pid, 2u) << function;
        std::string body = view.frames[1].body;
        size_t split = body.find(";X");
        EXPECT_NE(split, std::string::npos) << body;
        if (split != std::string::npos)
            report = {hex_value(body.substr(0, split)), body.substr(split + 2)};
        // A fault of the code's own names its instruction, where the report's pc
        // is, at the end of its text: the reason is what comes before it.
        std::string at_pc = " at " + eight_digits(report.pc);
        if (builtin_at(report.pc) == nullptr) { // not a kernel function's fault
            EXPECT_TRUE(report.reason.size() > at_pc.size() &&
                        report.reason.compare(report.reason.size() - at_pc.size(), at_pc.size(),
                                              at_pc) == 0)
                << report.reason;
            report.reason.erase(report.reason.size() - std::min(at_pc.size(), report.reason.size()));
        }
        EXPECT_EQ(ask("wpc", -2), "E06") << function << ": the process has ended";
        return report;
    }

    std::map<std::string, uint32_t> symbols;
};

TEST_F(BoardCode, ACallIntoLoadedCodeIsAnsweredWithItsResult)
{
    EXPECT_EQ(call("finite", {}), "0000002A") << "answered at once";
    EXPECT_EQ(result_of("fib", {10}), "00000037");
    EXPECT_EQ(result_of("fib", {15}, -2), "00000262");
    ASSERT_EQ(ask("M" + hex_text(at("pair")) + ",4:0000000A"), "OK");
    EXPECT_EQ(call("add_pair", {100}), "00000072") << "10 + 4 + 100, the global as written";
    EXPECT_EQ(call("add_pair", {0}), "0000000E");
    EXPECT_EQ(word_at(at("counter")), 2u) << "the code's writes, as the host reads them";
    EXPECT_EQ(ask(call_body(CODE_AT + 1, {})), "E05") << "no function at an odd address";
    EXPECT_EQ(ask(call_body(0x800000, {})), "E01");
    EXPECT_TRUE(proc_list().empty());
}

TEST_F(BoardCode, ACallIsRunOnceWhenItsReplyIsLostOrTheRequestHeld)
{
    std::string request = call_body(at("add_pair"), {0});
    fault_arm(FAULT_DROP, 1);
    EXPECT_TRUE(send(request).frames.empty());
    board_receive(request_bytes('H', seq, 0, request));
    host_view again = take();
    ASSERT_EQ(again.frames.size(), 1u);
    EXPECT_EQ(again.frames[0].body, "00000007");
    EXPECT_EQ(word_at(at("counter")), 1u) << "the resend did not run it again";

    fault_set_park_time(-1);
    fault_arm(FAULT_PARK, 1);
    EXPECT_EQ(ask(request), "W");
    uint32_t held_seq = seq;
    EXPECT_EQ(request_release_parked(), 1);
    host_view done = take();
    ASSERT_EQ(done.frames.size(), 1u) << "one answer, no second W";
    EXPECT_EQ(done.frames[0].seq, held_seq);
    EXPECT_EQ(done.frames[0].body, "00000007");
    EXPECT_EQ(word_at(at("counter")), 2u);
}

TEST_F(BoardCode, TheProcessorResumesCodeAtTheEndOfAnySlice)
{
    // Code a few blocks at a time: every stop must leave the whole state in the
    // registers, condition codes included.
    for (uint64_t blocks : {1, 2, 3, 7}) {
        sliced_run run = run_in_slices("fib", 12, blocks);
        EXPECT_EQ(run.stop.kind, CPU_TRAP) << run.stop.reason;
        EXPECT_EQ(run.regs.d[0], 144u) << blocks << " blocks a slice";
        EXPECT_GT(run.slices, 100);
    }
    // Flags live from one block into the next, as in the carry chains and
    // branches of 64-bit and floating-point arithmetic.
    for (uint32_t ccr : {0x00, 0x1F, 0x10, 0x08, 0x04, 0x02, 0x01, 0x15, 0x0A}) {
        for (uint64_t blocks : {1, 2, 3}) {
            sliced_run run = run_in_slices("flags_across_blocks", ccr, blocks);
            EXPECT_EQ(run.stop.kind, CPU_TRAP) << run.stop.reason;
            EXPECT_EQ(run.regs.d[0], ccr) << hex_text(ccr) << ", " << blocks << " blocks a slice";
        }
        // The first stop is where the flags have just been set.
        EXPECT_EQ(run_in_slices("flags_across_blocks", ccr, 1).first_sr, CPU_START_SR | ccr);
    }
}

TEST_F(BoardCode, SlicesGoOnWhereTheHostHasOverwrittenTheKernelsRom)
{
    // The reader of the condition codes looping on itself: the processor no
    // longer reads them but runs on.
    uint32_t reader = builtin_named("process_start")->address + BUILTIN_FLAGS_READER;
    EXPECT_EQ(control_execute("poke " + hex_text(reader) + " 60FE4E71"), "ok\n");
    sliced_run run = run_in_slices("fib", 12, 1);
    EXPECT_EQ(run.stop.kind, CPU_TRAP) << run.stop.reason;
    EXPECT_EQ(run.regs.d[0], 144u);
}

TEST_F(BoardCode, CodeCallsTheKernelsFunctions)
{
    host_view view = send(call_body(at("say"), {5}), -2);
    EXPECT_EQ(view.streams[0], "on the console\n");
    EXPECT_EQ(view.streams[5], "on its stream\n");
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].body, "00000002") << "getpid of the prompt's process";
}

TEST_F(BoardCode, ALongCallRunsInSlicesHaltsWhereItIsAndCompletes)
{
    EXPECT_EQ(call("spin", {}, -2), "W");
    uint32_t call_seq = seq;
    run_slices(3);
    ASSERT_NE(proc_find(2), nullptr);
    EXPECT_EQ(ask("wkn"), "simkernel") << "the line is answered while it runs";
    host_view halted = send("p", -2);
    ASSERT_EQ(halted.frames.size(), 2u);
    uint32_t pc = hex_value(ask("wpc", -2));
    EXPECT_EQ(halted.frames[1].body, hex_text(pc) + ";Xinterrupt");
    run_slices();
    EXPECT_EQ(hex_value(ask("wpc", -2)), pc) << "a halted process does not run";

    // The frames as gcc's code links them, from wherever it was halted (a
    // function's entry too) back to the kernel's call.
    std::vector<std::string> chain = walk(2), order{"innermost", "middle", "outer", "spin"};
    auto from = std::find(order.begin(), order.end(), chain[0]);
    ASSERT_NE(from, order.end()) << chain[0];
    std::vector<std::string> expected(from, order.end());
    expected.push_back("kernel_call");
    EXPECT_EQ(chain, expected);

    EXPECT_EQ(ask("c", -2), "OK");
    ASSERT_EQ(ask("M" + hex_text(at("stop")) + ",4:00000001"), "OK");
    run_slices();
    host_view ended = take();
    ASSERT_EQ(ended.frames.size(), 2u);
    uint32_t count = word_at(at("counter"));
    EXPECT_GT(count, 0u);
    EXPECT_EQ(ended.frames[0].seq, call_seq);
    EXPECT_EQ(ended.frames[0].body, hex_text(count).insert(0, 8 - hex_text(count).size(), '0'));
    EXPECT_EQ(ended.frames[1].body, hex_text(count) + ";K");
    EXPECT_EQ(proc_find(2), nullptr);
}

TEST_F(BoardCode, AProcessHaltedAtAFunctionsEntryShowsThatFunctionsFrame)
{
    // Slices stop at the start of basic blocks, often a function's first
    // instruction, before it has linked its frame.
    EXPECT_EQ(control_execute("start " + hex_text(at("middle"))), "2\nok\n");
    EXPECT_EQ(walk(2), (std::vector<std::string>{"middle"})) << "no frame of its own yet";
    host_view halted = send("p", -2);
    ASSERT_EQ(halted.frames.size(), 2u);
    EXPECT_EQ(halted.frames[1].body, hex_text(at("middle") + 4) + ";Xinterrupt") << "past its link";
    EXPECT_EQ(walk(2), (std::vector<std::string>{"middle", "process_start"}));
    EXPECT_EQ(ask("c", -2), "OK");
    run_slices();
    host_view ended = take();
    ASSERT_EQ(ended.frames.size(), 1u) << "it runs on from there to its end";
    EXPECT_EQ(ended.frames[0].body.substr(ended.frames[0].body.find(';')), ";K");
    EXPECT_EQ(word_at(at("counter")), 1u);
}

TEST_F(BoardCode, ProgramsRunAsProcessesInTurnAndEndWithTheirValue)
{
    EXPECT_EQ(control_execute("start " + hex_text(at("finite"))), "2\nok\n");
    EXPECT_EQ(proc_find(2)->name, "programs");
    run_slices();
    host_view ended = take();
    ASSERT_EQ(ended.frames.size(), 1u);
    EXPECT_EQ(ended.frames[0].pid, 2u);
    EXPECT_EQ(ended.frames[0].body, "2A;K");

    EXPECT_EQ(control_execute("start " + hex_text(at("forever")) + " one"), "2\nok\n");
    EXPECT_EQ(control_execute("start " + hex_text(at("forever")) + " two"), "3\nok\n");
    EXPECT_EQ(control_execute("start 120001"), "error: no code can begin at 120001\n");
    run_slices(2);
    EXPECT_NE(proc_find(2)->pc, at("forever")) << "both have had a slice";
    EXPECT_NE(proc_find(3)->pc, at("forever"));
    EXPECT_EQ(walk(3), (std::vector<std::string>{"forever", "process_start"}));
    EXPECT_EQ(proc_kill(2), 0);
    EXPECT_EQ(proc_kill(3), 0);
    EXPECT_FALSE(proc_run_slice());
}

TEST_F(BoardCode, AFaultEndsTheProcessWithItsReportAtTheFaultingInstruction)
{
    struct fault_case {
        const char *function;
        const char *reason;
    } cases[] = {
        {"odd_word", "address error"},     {"odd_long", "address error"},
        {"odd_write", "address error"},    {"odd_jump", "address error"},
        {"odd_return", "address error"},   {"unmapped", "bus error"},
        {"unmapped_write", "bus error"},   {"unmapped_jump", "bus error"},
        {"rom_write", "bus error"},        {"illegal", "illegal instruction"},
        {"zero_divide", "zero divide"},    {"chk", "CHK instruction"},
        {"chk2_out_of_bounds", "CHK instruction"}, {"chk2_odd_bounds", "address error"},
        {"chk2_unmapped_bounds", "bus error"},
        {"trap15", "trap 15"},             {"line_a", "line 1010 emulator"},
        {"line_f", "line 1111 emulator"},  {"run_here_then_fault", "address error"},
        {"rtr_odd", "address error"},      {"rtr_unmapped", "bus error"},
        {"rte_odd", "address error"},
    };
    for (const fault_case &c : cases) {
        host_view view = send(call_body(at(c.function), {}), -2);
        ASSERT_EQ(view.frames.size(), 2u) << c.function;
        EXPECT_EQ(view.frames[0].body, "W") << c.function;
        EXPECT_EQ(view.frames[1].seq % 2, 1u) << "a report";
        EXPECT_EQ(view.frames[1].pid, 2u);
        EXPECT_TRUE(view.frames[1].checksum_ok)
            << c.function << ": the frame ends at its own \"#\"";
        std::string body = view.frames[1].body;
        size_t split = body.find(";X");
        ASSERT_NE(split, std::string::npos) << body;
        uint32_t faulting = at(std::string(c.function) + "_faults");
        EXPECT_EQ(body.substr(split + 2), c.reason + (" at " + eight_digits(faulting)))
            << c.function << ": the report's text names the instruction";
        EXPECT_EQ(hex_value(body.substr(0, split)), faulting) << c.function;
        EXPECT_EQ(ask("wpc", -2), "E06") << "the process has ended";
    }
    EXPECT_EQ(word_at(0x2000), 0u) << "ROM refused the program's write";
    EXPECT_EQ(call("fib", {7}), "0000000D") << "and the board goes on";
}

TEST_F(BoardCode, AFaultInAKernelFunctionNamesItsCallAndWhatItCouldNotReach)
{
    // A string that runs up to the end of RAM without its NUL.
    ASSERT_EQ(ask("M17FF00,100:" + std::string(0x200, '7')), "OK");
    std::string past_ram = "(the string at 0017ff00 runs past mapped memory at 00180000)";
    struct kernel_fault_case {
        const char *function, *kernel_function;
        std::string why;
    } cases[] = {
        {"strlen_absolute", "strlen", past_ram}, {"strlen_short", "strlen", past_ram},
        {"strlen_register", "strlen", past_ram}, {"strlen_displaced", "strlen", past_ram},
        {"strlen_branch", "strlen", past_ram},
        {"print_unmapped", "print", "(nothing mapped at 00800000)"},
        {"memcpy_past_ram", "memcpy", "(nothing mapped at 00180000)"},
        {"memcpy_to_rom", "memcpy", "(a write to ROM at 0000fffe)"},
        {"memset_to_rom", "memset", "(a write to ROM at 0000fffe)"},
    };
    for (const kernel_fault_case &c : cases) {
        fault_report report = report_of(c.function);
        EXPECT_EQ(report.reason, "bus error in " + std::string(c.kernel_function) + " called at " +
                                     eight_digits(at(std::string(c.function) + "_faults")) + " " +
                                     c.why);
        EXPECT_EQ(report.pc, builtin_named(c.kernel_function)->address)
            << c.function << ": the process was in the function";
    }
    // Reached by a jump, the function does not know its call: the return address
    // it has is the one to go by.
    EXPECT_EQ(report_of("strlen_jumped").reason,
              "bus error in strlen with return address " +
                  eight_digits(at("strlen_jumped_faults") + 6) + " " + past_ram);
    EXPECT_EQ(call("fib", {7}), "0000000D") << "the board goes on";
}

TEST_F(BoardCode, AStackOverflowEndsItsProcessAndLeavesTheStackBelowAlone)
{
    // Process 3 recursing without end over the stack of process 2, which runs on.
    uint32_t bottom = proc_stack_top(2), below = proc_stack_top(1);
    EXPECT_EQ(control_execute("start " + hex_text(at("forever"))), "2\nok\n");
    run_slices(2);
    std::vector<unsigned char> before(bottom - below), after(bottom - below);
    ASSERT_EQ(memory_read(below, bottom - below, before.data()), MEM_OK);
    EXPECT_EQ(control_execute("start " + hex_text(at("bottomless"))), "3\nok\n");
    run_slices(100);
    host_view view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].pid, 3u);
    std::string body = view.frames[0].body;
    uint32_t pc = hex_value(body);
    EXPECT_EQ(function_at(pc), "bottomless");
    EXPECT_EQ(body.substr(body.find(';')), ";Xstack overflow at " + eight_digits(pc));
    ASSERT_EQ(memory_read(below, bottom - below, after.data()), MEM_OK);
    EXPECT_TRUE(before == after) << "process 2's stack as it was";
    ASSERT_NE(proc_find(2), nullptr);
    EXPECT_TRUE(proc_run_slice()) << "process 2 runs on";
    EXPECT_EQ(proc_find(3), nullptr);
    proc_kill(2);
    take();

    // At the instruction that takes the stack pointer below the bottom, which
    // leaves nothing of what it wrote, above the bottom or below it.
    bottom = proc_stack_top(1); // of process 2, which the calls are made for
    for (const char *function :
         {"push_past_bottom", "push_and_pop_past_bottom", "frame_past_bottom", "lea_past_bottom",
          "overflow_over_trapv", "overflow_over_sr", "overflow_over_chk2", "overflow_read_by_chk2"}) {
        SCOPED_TRACE(function);
        std::vector<unsigned char> around(32), now(32);
        ASSERT_EQ(memory_read(bottom - 16, 32, around.data()), MEM_OK);
        fault_report report = report_of(function, {bottom});
        EXPECT_EQ(report.reason, "stack overflow");
        EXPECT_EQ(report.pc, at(std::string(function) + "_faults"));
        ASSERT_EQ(memory_read(bottom - 16, 32, now.data()), MEM_OK);
        EXPECT_TRUE(around == now);
    }
    fault_report delayed = report_of("delay_at_bottom", {bottom});
    EXPECT_EQ(delayed.reason, "stack overflow in delay called at " +
                                  eight_digits(at("delay_at_bottom_faults")));
    EXPECT_EQ(delayed.pc, builtin_named("delay")->address);

    // Below its stack with its stack pointer on its stack: through a pointer, from a
    // stack pointer just above the bottom too, and at an offset from the stack
    // pointer (of the call's frame, 20 bytes below the top): the code's own writes.
    EXPECT_EQ(call("write_below", {below + 0x100}, -3), "00000001");
    EXPECT_EQ(word_at(below + 0x100), 0x1234u);
    EXPECT_EQ(result_of("pointer_below_bottom", {bottom}, -2), words({bottom}));
    EXPECT_EQ(word_at(bottom - 4), 0x5EA5EA5Eu);
    EXPECT_EQ(result_of("offset_below_bottom", {bottom}, -2), words({bottom}));
    EXPECT_EQ(word_at(proc_stack_top(2) - 20 - 0x3000), 0xBAD0BAD0u);

    // Below the bottom and back, touching nothing there, over instructions the
    // board runs itself; and a fault after it is back is that fault.
    for (const char *function : {"dip_over_trapv", "dip_over_sr", "dip_over_chk2"})
        EXPECT_EQ(result_of(function, {bottom}, -2), words({bottom})) << function;
    fault_report odd = report_of("dip_then_odd_access", {bottom});
    EXPECT_EQ(odd.reason, "address error");
    EXPECT_EQ(odd.pc, at("dip_then_odd_access_faults"));
}

TEST_F(BoardCode, KernelFunctionsLeaveAPointerResultInA0AsWellAsD0)
{
    EXPECT_EQ(call("pointer_results", {}), "00000007") << "memset, memcpy and strcpy";
    EXPECT_EQ(call("say", {5}, -2), "00000002") << "an int result in d0";
}

TEST_F(BoardCode, AnAddressErrorWritesNothingAndWhatRanBeforeItRanOnce)
{
    uint32_t pair_before = word_at(at("pair"));
    host_view view = send(call_body(at("odd_write"), {}), -2);
    ASSERT_EQ(view.frames.size(), 2u);
    EXPECT_EQ(view.frames[1].body, hex_text(at("odd_write_faults")) + ";Xaddress error at " +
                                       eight_digits(at("odd_write_faults")));
    EXPECT_EQ(word_at(at("pair")), pair_before) << "the misaligned word was not written";
    EXPECT_EQ(word_at(at("counter")), 1u) << "the count before it, once";

    // However long the code ran before it faulted, and across slices and kernel
    // calls, each of its writes is made once.
    for (uint32_t n : {50u, 200000u}) {
        ASSERT_EQ(ask("M" + hex_text(at("counter")) + ",4:00000000"), "OK");
        host_view started = send(call_body(at("late_fault"), {n}), -2);
        std::string console = started.streams[0];
        std::vector<reply_frame> frames = started.frames;
        for (int slices = 0; frames.size() < 2 && slices < 100000; slices++) {
            proc_run_slice();
            host_view more = take();
            console += more.streams[0];
            frames.insert(frames.end(), more.frames.begin(), more.frames.end());
        }
        ASSERT_EQ(frames.size(), 2u) << n;
        EXPECT_EQ(frames[1].body, hex_text(at("late_fault_faults")) + ";Xaddress error at " +
                                      eight_digits(at("late_fault_faults")))
            << n;
        EXPECT_EQ(word_at(at("counter")), n);
        EXPECT_EQ(console, "counted\n") << n;
    }
}

TEST_F(BoardCode, AFaultingWriteLeavesWhatTheCpu32WroteBeforeItsFaultingCycle)
{
    // RAM ends at 180000, ROM at 20000 where EEPROM follows, and below the I/O
    // region at fff000 nothing is mapped. Each case's eight bytes are AA before
    // (in ROM too: the control channel writes it).
    struct write_case {
        const char *function;
        uint32_t address;
        const char *reason;
        uint32_t watched;   // the eight bytes from here
        uint32_t left[2];
    } cases[] = {
        {"long_write", 0x17FFFE, "bus error", 0x17FFF8, {0xAAAAAAAA, 0xAAAA3333}},
        {"long_write", 0x17FFFD, "address error", 0x17FFF8, {0xAAAAAAAA, 0xAAAAAAAA}},
        {"long_write", 0x1FFFE, "bus error", 0x1FFFC, {0xAAAAAAAA, 0xAAAAAAAA}},
        {"movem_write", 0x17FFF8, "bus error", 0x17FFF8, {0x11111111, 0x22222222}},
        {"movem_write", 0x17FFFA, "bus error", 0x17FFF8, {0xAAAA1111, 0x11112222}},
        {"movem_write", 0x17FFF9, "address error", 0x17FFF8, {0xAAAAAAAA, 0xAAAAAAAA}},
        {"movem_predecrement", 0xFFF008, "bus error", 0xFFF000, {0x22222222, 0x33333333}},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " at " + hex_text(c.address));
        ASSERT_EQ(ask("M" + hex_text(at("counter")) + ",4:00000000"), "OK");
        ASSERT_EQ(control_execute("poke " + hex_text(c.watched) + " AAAAAAAAAAAAAAAA"), "ok\n");
        fault_report report = report_of(c.function, {c.address});
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(report.pc, at(std::string(c.function) + "_faults"));
        EXPECT_EQ(word_at(at("counter")), 1u) << "what ran before it, once";
        EXPECT_EQ(word_at(c.watched), c.left[0]);
        EXPECT_EQ(word_at(c.watched + 4), c.left[1]);
    }
}

TEST_F(BoardCode, AProgramKeptInEepromEndsTheProgramsInTheRamItCopiesItselfInto)
{
    struct ram_case {
        const char *label;
        uint32_t data;       // where the program started second is linked
        bool linked_for_ram; // else it runs in place
        bool ends;           // the program started first
    } cases[] = {
        {"its RAM over the first's", 0x140110, true, true},
        {"the same RAM", 0x140100, true, true},
        {"RAM of its own", 0x150100, true, false},
        {"run in place", 0x140100, false, false},
    };
    for (const ram_case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string first = keep_in_eeprom(0x25000, "first", 0x140100);
        std::string second = keep_in_eeprom(0x25100, "second", c.data, c.linked_for_ram);
        EXPECT_EQ(control_execute("start " + first), "2\nok\n");
        run_slices(2);
        // Code started in the first's RAM shares it: a process it spawned.
        EXPECT_EQ(control_execute("poke 1400d0 60fe"), "ok\n");
        EXPECT_EQ(control_execute("start 1400d0 child"), "3\nok\n");
        EXPECT_EQ(control_execute("start " + second), "4\nok\n");
        EXPECT_TRUE(take().frames.empty()) << "nothing ends before the second runs";
        run_slices(3);
        host_view view = take();
        std::vector<uint32_t> ended;
        for (const reply_frame &f : view.frames) {
            std::string reason = f.body.substr(f.body.find(";X") + 2);
            EXPECT_EQ(reason, "process 4 (second) starting over its RAM");
            ended.push_back(f.pid);
        }
        std::vector<uint32_t> expected;
        if (c.ends)
            expected = {2, 3};
        EXPECT_EQ(ended, expected);
        EXPECT_EQ(proc_find(2) == nullptr, c.ends);
        EXPECT_NE(proc_find(4), nullptr) << "the second runs";
        for (int pid : {2, 3, 4})
            proc_kill(pid);
        take();
        for (const char *name : {"first", "second"})
            EXPECT_EQ(ask("U::8::" + std::string(name) + ":::"), "OK");
    }
}

TEST_F(BoardCode, TheProgramStartedLastHoldsTheRamWhicheverRunsFirst)
{
    keep_in_eeprom(0x25000, "one", 0x140100);
    keep_in_eeprom(0x25100, "two", 0x140100);
    // The one started first runs first, and ends nothing of the one started after
    // it, which then ends it.
    EXPECT_EQ(control_execute("start 25100"), "2\nok\n");
    EXPECT_EQ(control_execute("start 25000"), "3\nok\n");
    run_slices(3);
    host_view view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].pid, 2u);
    EXPECT_EQ(view.frames[0].body.substr(view.frames[0].body.find(";X")),
              ";Xprocess 3 (one) starting over its RAM");
    // Started again, a program ends its earlier run.
    EXPECT_EQ(control_execute("start 25000"), "2\nok\n");
    run_slices(3);
    view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].pid, 3u);
    // A program loaded into RAM holds its block.
    EXPECT_EQ(control_execute("start " + hex_text(at("forever"))), "3\nok\n");
    run_slices(2);
    keep_in_eeprom(0x25200, "three", 0x120100);
    EXPECT_EQ(control_execute("start 25200"), "4\nok\n");
    run_slices(3);
    view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].pid, 3u);
    EXPECT_NE(proc_find(2), nullptr) << "one's RAM is its own";
}

TEST_F(BoardCode, DelaySleepsInItsOwnFrameUntilItsTimeHasPassed)
{
    EXPECT_EQ(call("sleepy", {50}, -2), "W");
    EXPECT_EQ(hex_value(ask("wpc", -2)), builtin_named("delay")->address + BUILTIN_PC_OFFSET);
    EXPECT_EQ(walk(2), (std::vector<std::string>{"delay", "sleepy", "kernel_call"}));
    EXPECT_FALSE(proc_run_slice()) << "asleep, nothing runs";
    advance(49);
    run_slices();
    EXPECT_TRUE(take().frames.empty());
    advance(1);
    run_slices();
    host_view woken = take();
    ASSERT_EQ(woken.frames.size(), 1u);
    EXPECT_EQ(woken.frames[0].body, "00000033");
}

TEST_F(BoardCode, CodeTheHostRewritesRunsAsWritten)
{
    EXPECT_EQ(call("finite", {}), "0000002A");
    ASSERT_EQ(ask("M" + hex_text(at("finite")) + ",4:70074E75"), "OK"); // moveq #7,d0; rts
    EXPECT_EQ(call("finite", {}), "00000007");
}

TEST_F(BoardCode, AnInstructionTheCpu32LacksFaultsBeforeItRuns)
{
    struct lacking {
        const char *function;
        const char *reason;
    } cases[] = {
        {"bftst", "illegal instruction"},
        {"bfextu", "illegal instruction"},
        {"bfchg", "illegal instruction"},
        {"bfexts", "illegal instruction"},
        {"bfclr", "illegal instruction"},
        {"bfffo", "illegal instruction"},
        {"bfset", "illegal instruction"},
        {"bfins", "illegal instruction"},
        {"cas_b", "illegal instruction"},
        {"cas_w", "illegal instruction"},
        {"cas_l", "illegal instruction"},
        {"cas2_w", "illegal instruction"},
        {"cas2_l", "illegal instruction"},
        {"callm", "illegal instruction"},
        {"rtm", "illegal instruction"},
        {"pack", "illegal instruction"},
        {"pack_memory", "illegal instruction"},
        {"unpk", "illegal instruction"},
        {"movec_from_cacr", "illegal instruction"},
        {"movec_to_cacr", "illegal instruction"},
        {"movec_caar", "illegal instruction"},
        {"movec_msp", "illegal instruction"},
        {"movec_isp", "illegal instruction"},
        {"indirect", "illegal instruction"},
        {"indirect_post_indexed", "illegal instruction"},
        {"indirect_pre_indexed", "illegal instruction"},
        {"indirect_pc", "illegal instruction"},
        {"indirect_absolute", "illegal instruction"},
        {"indirect_destination", "illegal instruction"},
        {"reserved_displacement_size", "illegal instruction"},
        {"reserved_extension_bit", "illegal instruction"},
        {"bkpt", "illegal instruction"},
        {"fmove", "line 1111 emulator"},
        {"fmove_register", "line 1111 emulator"},
        {"measured", "illegal instruction"},
    };
    for (const lacking &c : cases) {
        SCOPED_TRACE(c.function);
        ASSERT_EQ(ask("M" + hex_text(at("counter")) + ",4:00000000"), "OK");
        ASSERT_EQ(ask("M" + hex_text(at("scratch")) + ",4:00000000"), "OK");
        fault_report report = report_of(c.function);
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(report.pc, at(std::string(c.function) + "_faults"));
        if (c.function != std::string("measured")) {
            EXPECT_EQ(word_at(at("counter")), 1u) << "what ran before it, once";
        }
        EXPECT_EQ(word_at(at("scratch")), 0u) << "it wrote nothing";
    }
    EXPECT_EQ(call("fib", {7}), "0000000D") << "and the board goes on";
}

TEST_F(BoardCode, InstructionsTheCpu32HasBeyondThe68000sRun)
{
    struct runs {
        const char *function;
        uint32_t result;
    } cases[] = {
        {"mulu_long", 0x12345000},
        {"mulu_quad", 3},
        {"muls_quad", 0xFFFFFFFF},
        {"divu_long", 142857},
        {"divu_quad", 0x10000000},
        {"divs_quad", 0xF0000000},
        {"divul", 214},
        {"divsl", (uint32_t)-214},
        {"extb_long", 0xFFFFFF80},
        {"bra_long", 1},
        {"bsr_long", 3},
        {"link_long", 0x100},
        {"rtd", 7},
        {"movec_vbr", 0x40},
        {"movec_sfc_dfc", 0x51},
        {"moves", 20},
        {"scaled_index", 40},
        {"scaled_index_pc", 22},
        {"base_displacement_word", 20},
        {"base_displacement_long", 40},
        {"base_suppressed", 30},
        {"index_suppressed", 20},
        {"trapcc_untaken", 1},
        {"tst_address_register", 0xFF},
        {"cmpi_pc_relative", 0xFF},
        {"btst_immediate", 0xFF},
        {"movep", 0x11223344},
        {"move_from_ccr", 4},
        {"chk2_within", 3},
        {"chk2_pc_relative", 7},
        {"cmp2_keeps_x", 1},
    };
    for (const runs &c : cases)
        EXPECT_EQ(call(c.function, {}), words({c.result})) << c.function;
    EXPECT_EQ(word_at(at("scratch")), 20u) << "moves wrote it";
}

TEST_F(BoardCode, ConditionalTrapsTrapWhereTheirConditionHoldsAndElseRunOn)
{
    // Mid-block and at a block's start; where one runs on, it leaves the
    // condition codes as they were and the instruction after it runs.
    struct trap_case {
        const char *function;
        uint32_t ccr;
        const char *reason; // empty: it runs on
    } cases[] = {
        {"trapeq", 0x04, "TRAPcc instruction"},      {"trapeq", 0x1B, ""},
        {"trapeq_first", 0x04, "TRAPcc instruction"}, {"trapeq_first", 0x1B, ""},
        {"trapne_word", 0x00, "TRAPcc instruction"}, {"trapne_word", 0x04, ""},
        {"trapgt_long", 0x00, "TRAPcc instruction"}, {"trapgt_long", 0x0A, "TRAPcc instruction"},
        {"trapgt_long", 0x08, ""},                   {"trapgt_long", 0x04, ""},
        {"trapv_set", 0x02, "TRAPV instruction"},    {"trapv_set", 0x1D, ""},
        {"trapv_first", 0x1F, "TRAPV instruction"},  {"trapv_first", 0x00, ""},
    };
    for (const trap_case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + hex_text(c.ccr));
        if (*c.reason == 0) {
            EXPECT_EQ(hex_value(call(c.function, {c.ccr})), 0x100 | c.ccr);
            continue;
        }
        fault_report report = report_of(c.function, {c.ccr});
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(report.pc, at(std::string(c.function) + "_faults"));
    }
}

TEST_F(BoardCode, TheConditionsOfTrapccAreThoseOfTheEnginesScc)
{
    const uint32_t code = at("scratch");
    for (uint32_t ccr = 0; ccr < 32; ccr++) {
        uint32_t holds = hex_value(call("conditions", {ccr}));
        for (uint32_t condition = 0; condition < 16; condition++)
            for (uint32_t form : {0xFCu, 0xFAu, 0xFBu}) {
                SCOPED_TRACE(hex_text(ccr) + " " + hex_text(condition) + " " + hex_text(form));
                uint32_t words = (0x5000 | condition << 8 | form) << 16 | 0x4E71;
                ASSERT_EQ(memory_write_u32(code, words), MEM_OK);
                cpu_registers regs{};
                regs.pc = code;
                regs.sr = CPU_START_SR | ccr;
                bool traps = holds >> condition & 1;
                cpu32_read read;
                EXPECT_EQ(cpu32_run(&regs, &read), traps ? "TRAPcc instruction" : "");
                EXPECT_EQ(read.count, 0u);
                EXPECT_EQ(regs.pc, traps ? code : code + (form == 0xFC ? 2 : form == 0xFA ? 4 : 6));
                EXPECT_EQ(regs.sr, CPU_START_SR | ccr);
            }
    }
}

// Whether a bcc or dbcc changed the flow, for the trace on it, is decided by its
// condition (and a dbcc's counter) as the engine's scc decides the condition,
// not by where it lands: a displacement of 2 lands on the next instruction.
TEST_F(BoardCode, ABranchIsTakenByTheConditionsOfTheEnginesScc)
{
    for (uint32_t ccr = 0; ccr < 32; ccr++) {
        uint32_t holds = hex_value(call("conditions", {ccr}));
        for (uint32_t condition = 2; condition < 16; condition++) {
            SCOPED_TRACE(hex_text(ccr) + " " + hex_text(condition));
            bool met = holds >> condition & 1;
            cpu_registers before{};
            before.sr = CPU_START_SR | ccr;
            EXPECT_EQ(cpu32_changes_flow((uint16_t)(0x6000 | condition << 8), before), met);
            EXPECT_EQ(cpu32_changes_flow((uint16_t)(0x6002 | condition << 8), before), met);
            for (uint32_t count : {0u, 1u, 0x10000u, 0xFFFFu}) {
                before.d[3] = count;
                EXPECT_EQ(cpu32_changes_flow((uint16_t)(0x50CB | condition << 8), before),
                          !met && (count & 0xFFFF) != 0)
                    << hex_text(count);
            }
        }
    }
    cpu_registers before{};
    before.sr = CPU_START_SR | 0x04; // Z
    for (uint16_t op : {0x6002, 0x6100, 0x4E75, 0x4ED0, 0x46C0, 0x007C})
        EXPECT_TRUE(cpu32_changes_flow(op, before)) << hex_text(op);
    for (uint16_t op : {0x6602, 0x57C8, 0x4E71, 0x7000})
        EXPECT_FALSE(cpu32_changes_flow(op, before)) << hex_text(op);
}

TEST_F(BoardCode, ReturnsTakeTheConditionCodesOrTheStatusRegisterOffTheStack)
{
    // The condition codes (0x100) or the status register (0x10000) after the
    // return, and 0x200 or 0x20000 for a stack left where it was before the push.
    for (uint32_t ccr : {0x00u, 0x1Fu, 0x15u, 0xFF0Au})
        EXPECT_EQ(hex_value(call("rtr_codes", {ccr})), 0x300 | (ccr & 0x1F)) << hex_text(ccr);
    struct status_case {
        const char *function;
        uint32_t sr, left; // the bits of sr that the CPU32 lacks are gone
    } cases[] = {
        {"rte_four_words", 0x2000, 0x2000}, {"rte_four_words", 0x271F, 0x271F},
        {"rte_four_words", 0x38E4, 0x2004}, {"rte_six_words", 0x2015, 0x2015},
    };
    for (const status_case &c : cases)
        EXPECT_EQ(hex_value(call(c.function, {c.sr})), 0x30000 | c.left) << c.function << " " << c.sr;

    fault_report report = report_of("rte_bus_error_frame", {0x2000});
    EXPECT_EQ(report.reason, "format error");
    EXPECT_EQ(report.pc, at("rte_bus_error_frame_faults"));
    // Into the user state, whose stack pointer it then has, and where rte is privileged.
    report = report_of("rte_to_user");
    EXPECT_EQ(report.reason, "privilege violation");
    EXPECT_EQ(report.pc, at("rte_to_user_faults"));
    EXPECT_EQ(word_at(at("user_sp")), at("user_stack") + 32);
}

TEST_F(BoardCode, WritesOfTheStatusRegisterKeepTheCPU32sBits)
{
    // Bit 12 would be the 68020's master state.
    for (auto [sr, left] : {std::pair{0x2000u, 0x2201u}, {0x271Fu, 0x261Eu}, {0x3000u, 0x2201u},
                            {0x20E4u, 0x2205u}})
        EXPECT_EQ(hex_value(call("status_written", {sr})), left) << hex_text(sr);
}

TEST_F(BoardCode, TheTraceBitsTakeTheTraceExceptionAfterTheInstructionTheCPU32Traces)
{
    struct trace_case {
        const char *function;
        bool counts; // the traced instruction adds 1 to counter, the one after it too
    } cases[] = {
        {"trace_each", true}, {"trace_each_popped", true}, {"trace_each_by_ori", true},
        {"trace_after_rte", true}, {"trace_flow", false}, {"trace_flow_by_sr", false},
        {"trace_flow_to_next", false}, {"trace_flow_dbf_to_next", false},
        {"trace_flow_dbf_ran_out", false}, {"trace_flow_dbeq_held", false},
    };
    for (const trace_case &c : cases) {
        SCOPED_TRACE(c.function);
        ASSERT_EQ(ask("M" + hex_text(at("counter")) + ",4:00000000"), "OK");
        fault_report report = report_of(c.function);
        EXPECT_EQ(report.reason, "trace");
        EXPECT_EQ(report.pc, at(std::string(c.function) + "_traced"));
        if (c.counts)
            EXPECT_EQ(word_at(at("counter")), 1u) << "the traced instruction ran, and it alone";
    }
    // Set when a slice begins: slices of a block each.
    for (const char *function : {"trace_each", "trace_flow"}) {
        sliced_run run = run_in_slices(function, 0, 1);
        EXPECT_EQ(run.stop.kind, CPU_FAULT);
        EXPECT_EQ(run.stop.reason, "trace");
        EXPECT_EQ(run.stop.address, at(std::string(function) + "_traced")) << function;
    }
}

TEST_F(BoardCode, ChkLongTrapsOutsideZeroToItsBound)
{
    for (auto [value, bound] : {std::pair{0, 10}, {10, 10}, {5, 0x7FFFFFFF}})
        EXPECT_EQ(call("chk_long", {(uint32_t)value, (uint32_t)bound}), "00000001") << value;
    for (auto [value, bound] : {std::pair{11, 10}, {-1, 10}, {0x10000, 0xFFFF}}) {
        fault_report report = report_of("chk_long", {(uint32_t)value, (uint32_t)bound});
        EXPECT_EQ(report.reason, "CHK instruction") << value;
        EXPECT_EQ(report.pc, at("chk_long_faults"));
    }
}

TEST_F(BoardCode, CodeThatTheBoardRunsInPartGoesOnAcrossSlicesOfAnySize)
{
    for (uint64_t blocks : {1, 2, 3}) {
        sliced_run run = run_in_slices("run_here_loop", 20, blocks);
        EXPECT_EQ(run.stop.kind, CPU_TRAP) << run.stop.reason;
        EXPECT_EQ(run.regs.d[0], 20u) << blocks << " blocks a slice";
    }
    EXPECT_EQ(result_of("run_here_loop", {5000}), "00001388");
    EXPECT_EQ(call("flags_before_run_here", {}), "00000001")
        << "the condition codes of the block before";
}

TEST_F(BoardCode, CodeIsCheckedAgainOnceItIsRewritten)
{
    const uint32_t bfffo = 0xEDC01000, nops = 0x4E714E71;
    std::string words = "M" + hex_text(at("rewritten_faults")) + ",4:";
    auto expect_fault = [&](const fault_report &report) {
        EXPECT_EQ(report.reason, "illegal instruction");
        EXPECT_EQ(report.pc, at("rewritten_faults"));
    };
    EXPECT_EQ(call("rewritten", {}), "00000001");
    // By the host, between runs.
    ASSERT_EQ(ask(words + "EDC01000"), "OK");
    expect_fault(report_of("rewritten"));
    ASSERT_EQ(ask(words + "4E714E71"), "OK");
    EXPECT_EQ(call("rewritten", {}), "00000001");
    // By the code, in a call of its own.
    EXPECT_EQ(call("rewrite", {bfffo}).size(), 8u);
    expect_fault(report_of("rewritten"));
    EXPECT_EQ(call("rewrite", {nops}).size(), 8u);
    EXPECT_EQ(call("rewritten", {}), "00000001");
    // By the code, just before it runs the words.
    expect_fault(report_of("rewrite_and_run", {bfffo}));
    EXPECT_EQ(call("rewrite_and_run", {nops}), "00000001");
}

TEST_F(BoardCode, Cmp2ComparesARegisterWithItsBoundsAsTheCpu32Does)
{
    // The condition codes Z (4) and C (1) for a value against the bounds -5 and 5
    // (words), 10 and 200 (bytes), -100000 and 100000 (longs), and 20 and 30 (the
    // longs of table, found by each mode).
    struct compare_case {
        const char *function;
        int32_t value;
        uint32_t z_and_c;
    } cases[] = {
        {"cmp2_word", 3, 0},       {"cmp2_word", 5, 4},         {"cmp2_word", -5, 4},
        {"cmp2_word", 6, 1},       {"cmp2_word", -6, 1},        {"cmp2_word", 0x7FFF0003, 0},
        {"cmp2_byte", 100, 0},     {"cmp2_byte", 10, 4},        {"cmp2_byte", 200, 4},
        {"cmp2_byte", 9, 1},       {"cmp2_byte", 201, 1},       {"cmp2_byte", 0x1234564B, 0},
        {"cmp2_long", 0, 0},       {"cmp2_long", 100000, 4},    {"cmp2_long", -100000, 4},
        {"cmp2_long", 100001, 1},  {"cmp2_long", -100001, 1},   {"cmp2_long", 0x7FFFFFFF, 1},
        {"cmp2_address", 3, 0},    {"cmp2_address", -5, 4},     {"cmp2_address", 0x10003, 1},
        {"cmp2_indirect", 25, 0},  {"cmp2_indirect", 20, 4},    {"cmp2_indirect", 31, 1},
        {"cmp2_displacement", 30, 4}, {"cmp2_displacement", 19, 1},
        {"cmp2_index", 30, 4},     {"cmp2_index", 19, 1},
        {"cmp2_base_displacement", 20, 4}, {"cmp2_base_displacement", 40, 1},
        {"cmp2_pc_index", 30, 4},  {"cmp2_pc_index", 10, 1},
    };
    for (const compare_case &c : cases)
        EXPECT_EQ(call(c.function, {(uint32_t)c.value}), words({c.z_and_c}))
            << c.function << " " << c.value;
}

} // namespace
