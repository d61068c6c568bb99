// What runs on the board besides its kernel: the EEPROM bootstrap after a
// power-on, and the EEPROM loader that the kernel hands the line to.
//
// Stages of the board:
//     kernel     the kernel answers the host (requests.h)
//     off        the power is off: nothing is answered or sent
//     waiting    just powered on: the bootstrap listens for the host's "BS" for a
//                while, at its own line speed of 38400 baud only, and answers
//                nothing else; heard in time it answers and stays, otherwise the
//                kernel starts and says "RESET" (board.h)
//     bootstrap  the bootstrap takes images for their own addresses: "D" frames
//                an image, "M" writes any mapped memory but the bootstrap's own
//                block (ROM too: it programs the kernel), "m" reads; until the
//                board is reset or power-cycled
//     loader     the kernel got "K" (ready for a loader) and then a "j" into
//                EEPROM: the program there is the loader, played by the board
//                rather than run as code. It holds the bootstrap's dialogue, at
//                the kernel's line speed, writing anywhere but its own program
//                block, so that it can write a new bootstrap.
//
// The kernel that starts after an image was taken is the board's own as before:
// its start (board.h) lays its function table again, and when the bootstrap took
// a framed image whole, "wkn" answers the image's file name from the "D"
// framing, without its directory. An image without framing (S-records) leaves
// the name as it was.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t BOOTSTRAP_BAUD = 38400;
constexpr uint64_t BOOTSTRAP_WINDOW_MS = 1000; // how long a power-on listens for "BS"

enum boot_stage { BOOT_KERNEL, BOOT_OFF, BOOT_WAITING, BOOT_BOOTSTRAP, BOOT_LOADER };

boot_stage boot_current();
// "kernel", "off", "waiting", "bootstrap" or "loader".
const char *boot_stage_name();
// Whether the host's bytes are heard at this line speed.
bool boot_hears(uint32_t speed);

void boot_power_off();
void boot_power_on();
// "BS" while waiting: the bootstrap stays.
void boot_synced();
// What the images taken since the kernel last started left for the one that
// starts now: whether one was written (over the function table, it may be), and
// the kernel's new name (empty: the name stays).
struct boot_image_left {
    bool written;
    std::string kernel_name;
};
// The kernel is starting: the bootstrap and the loader are gone.
boot_image_left boot_kernel_started();

// "K", and whether a "j" to this address now starts the loader instead (which
// has the processor then: the kernel's processes are gone).
void boot_arm_loader();
bool boot_starts_loader(uint32_t address);
void boot_start_loader(uint32_t address);

// The image dialogue of the bootstrap and the loader: "D<start>,<span>:<name>"
// and "D", and whether "M" may write the range.
void boot_image_open(const std::string &name);
bool boot_image_close();
bool boot_may_write(uint32_t address, uint32_t count);
void boot_image_written();
