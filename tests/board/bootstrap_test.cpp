// The board's power, its EEPROM bootstrap and the EEPROM loader, spoken to as
// the host's kernelload and bsload dialogues speak to them.
#include "board_fixture.h"

#include "board_memory.h"
#include "bootstrap.h"
#include "builtins.h"
#include "control.h"

namespace {

// Adds a host speed that the line reads, so a test can make the host send at a speed other than
// the bootstrap's.
struct BoardBoot : BoardTest {
    // Static so that the capture-less lambda in SetUp can reach it; SetUp puts it back to 38400
    // before each test.
    static inline uint32_t host_speed = 38400;

    void SetUp() override
    {
        BoardTest::SetUp();
        host_speed = 38400;
        line_set_speed_reader([] { return host_speed; });
    }

    std::string peek(uint32_t address, uint32_t count)
    {
        // Address and count go as unpadded hex; the answer is compared whole, for instance
        // "11223344\nok\n" for four bytes at 0x400.
        return control_execute("peek " + hex_text(address) + " " + hex_text(count));
    }

    // Powered on and in step with the bootstrap.
    void into_bootstrap()
    {
        // Power off first, since "power on" while the board is on answers an error.
        ASSERT_EQ(control_execute("power off"), "ok\n");
        ASSERT_EQ(control_execute("power on"), "ok\n");
        ASSERT_EQ(ask("BS"), "OK");
    }

    std::string last_log_status()
    {
        // The newest log line (already without its time), cut at its last space.
        std::string line = log_lines().back();
        return line.substr(0, line.rfind(' '));
    }
};

TEST_F(BoardBoot, PoweredOffTheBoardHearsAndSaysNothing)
{
    ASSERT_EQ(control_execute("power off"), "ok\n");
    // raw is empty: the line carried no byte at all, not even a stream selection.
    EXPECT_TRUE(send("wkn").raw.empty());
    // Only the first 14 characters are compared; whatever follows "bad-off " is left out.
    EXPECT_EQ(log_lines().back().substr(0, 14), "? - - bad-off ");
    EXPECT_EQ(control_execute("send 0 hello"), "ok\n");
    EXPECT_EQ(control_execute("report 5 0;K"), "ok\n");
    EXPECT_TRUE(take().raw.empty());
    EXPECT_EQ(control_execute("reset"), "error: the board is off\n");
    EXPECT_NE(control_execute("status").find("stage off\n"), std::string::npos);
}

TEST_F(BoardBoot, APowerOnListensForBsAloneThenStartsTheKernel)
{
    ASSERT_EQ(control_execute("power off"), "ok\n");
    // A start 300 ms after power-on: nothing comes at 299 ms, and the RESET frame comes at the
    // 300th.
    ASSERT_EQ(control_execute("power on 300"), "ok\n");
    EXPECT_EQ(control_execute("power on"), "error: the board is on\n");
    EXPECT_TRUE(send("wkn").frames.empty());
    // The first send moves seq from 0 to 2, so the log shows letter H, seq 2, pid 0.
    EXPECT_EQ(last_log_status(), "H 2 0 unheard");
    advance(299);
    EXPECT_TRUE(take().frames.empty());
    advance(1);
    host_view view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].body, "RESET");
    EXPECT_EQ(ask("wkn"), "simkernel");
}

TEST_F(BoardBoot, TheBootstrapHearsOnlyItsOwnSpeedAndStaysOnceInStep)
{
    ASSERT_EQ(control_execute("power off"), "ok\n");
    ASSERT_EQ(control_execute("power on"), "ok\n");
    // The host sends at 9600 while the bootstrap takes only 38400, so nothing is answered and the
    // log says bad-speed.
    host_speed = 9600;
    EXPECT_TRUE(send("BS").raw.empty());
    EXPECT_EQ(log_lines().back().substr(0, 16), "? - - bad-speed ");
    host_speed = 38400;
    EXPECT_EQ(ask("BS"), "OK");
    // Twice the window passes with no RESET: once in step, the bootstrap does not start the
    // kernel.
    advance(BOOTSTRAP_WINDOW_MS * 2);
    EXPECT_TRUE(take().frames.empty()) << "no kernel start once in step";
    EXPECT_NE(control_execute("status").find("stage bootstrap\n"), std::string::npos);
    EXPECT_EQ(ask("wsb"), "") << "the kernel's requests are not the bootstrap's";
}

TEST_F(BoardBoot, TheBootstrapWritesTheKernelAndTheKernelTakesTheImagesName)
{
    // Read before anything is written, so that the table can be checked after the reset.
    std::string table_code = peek(builtin_table_start(), 4);
    into_bootstrap();
    // The image opened here is closed by the bare D at 799, and a second bare D is refused with
    // E04.
    EXPECT_EQ(ask("D400,C08:/opt/kernels/newkern"), "OK");
    EXPECT_EQ(ask("M400,4:11223344"), "OK") << "ROM is the bootstrap's to write";
    EXPECT_EQ(ask("M1000,4:AABBCCDD"), "OK");
    EXPECT_EQ(ask("m400,4"), "11223344");
    EXPECT_EQ(ask("M23FFE,4:00000000"), "E03") << "its own block";
    EXPECT_EQ(ask("M80000,4:00000000"), "E01");
    // The data "123" is shorter than the count of 4.
    EXPECT_EQ(ask("M400,4:123"), "E02");
    EXPECT_EQ(ask("D"), "OK");
    EXPECT_EQ(ask("D"), "E04");

    ASSERT_EQ(control_execute("reset"), "ok\n");
    EXPECT_EQ(take().frames.at(0).body, "RESET");
    // The kernel now gives the last part of the image's path as its name.
    EXPECT_EQ(ask("wkn"), "newkern");
    EXPECT_EQ(peek(0x400, 4), "11223344\nok\n");
    EXPECT_EQ(peek(builtin_table_start(), 4), table_code) << "the kernel's own table again";
    EXPECT_EQ(ask("M400,4:00000000"), "E03") << "the kernel keeps ROM";
}

TEST_F(BoardBoot, AnImageCutShortOrWithoutFramingLeavesTheName)
{
    into_bootstrap();
    // An image left unclosed: after the power cycle the name stays simkernel.
    EXPECT_EQ(ask("D400,4:cut"), "OK");
    EXPECT_EQ(ask("M400,4:11223344"), "OK");
    ASSERT_EQ(control_execute("power off"), "ok\n");
    ASSERT_EQ(control_execute("power on 0"), "ok\n");
    // With a start delay of 0, the RESET is due without any time passing.
    advance(0);
    EXPECT_EQ(take().frames.at(0).body, "RESET");
    EXPECT_EQ(ask("wkn"), "simkernel");
}

TEST_F(BoardBoot, TheKernelNeverAnswersBsAndRefusesTheImageRequests)
{
    EXPECT_TRUE(send("BS").frames.empty());
    EXPECT_EQ(last_log_status(), "H 2 0 unheard");
    EXPECT_EQ(ask("M400,4:11223344"), "E03");
}

TEST_F(BoardBoot, AfterKAJumpIntoEepromStartsTheLoaderWhichMayWriteTheBootstrap)
{
    ASSERT_EQ(ask("D25000,100:ldr"), "OK");
    ASSERT_EQ(ask("M25000,2:4E75"), "OK"); // rts
    ASSERT_EQ(ask("D"), "OK");
    EXPECT_EQ(ask("K"), "OK");
    // A pid of -2 makes send use letter S with pid 2; after K, this jump moves the stage to the
    // loader instead of returning.
    EXPECT_EQ(ask("j25000,0:", -2), "OK");
    EXPECT_NE(control_execute("status").find("stage loader\n"), std::string::npos);
    EXPECT_EQ(ask("BS"), "OK");
    EXPECT_EQ(ask("D20000,4:boot"), "OK");
    EXPECT_EQ(ask("M20000,4:CAFEBABE"), "OK");
    EXPECT_EQ(ask("M250FC,8:0000000000000000"), "E03") << "its own program";
    EXPECT_EQ(ask("D"), "OK");
    EXPECT_EQ(peek(0x20000, 4), "CAFEBABE\nok\n");

    ASSERT_EQ(control_execute("reset"), "ok\n");
    take();
    EXPECT_EQ(ask("wkn"), "simkernel") << "a bootstrap is no kernel";
    // Without K, the jump returns one word of eight hex digits.
    EXPECT_EQ(ask("j25000,0:", -2).size(), 8u) << "without K the code runs and returns";
}

} // namespace
