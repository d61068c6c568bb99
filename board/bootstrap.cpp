/*
 * Holds the board's boot stage and the bookkeeping of the bootstrap's and loader's images as
 * file-level state. Power-on moves to waiting and marks the first EEPROM Code block as the block
 * that may not be written, boot_synced advances to bootstrap, and boot_arm_loader followed by
 * boot_start_loader takes the kernel stage into the loader, whose protected block is the
 * executable holding the jump target. Opening and closing an image records a file name, which
 * boot_kernel_started hands to the next kernel together with whether anything was written, and
 * then forgets.
 */
#include "bootstrap.h"

#include "board_memory.h"
#include "memory_map.h"

static boot_stage stage = BOOT_KERNEL;
static bool loader_armed = false;
// The block the running bootstrap or loader lives in: never written.
static uint64_t own_start = 0, own_end = 0;
static bool image_open = false, image_taken = false;
static std::string image_name, next_kernel_name;

boot_stage boot_current()
{
    return stage;
}

const char *boot_stage_name()
{
    static const char *const names[] = {"kernel", "off", "waiting", "bootstrap", "loader"};
    // Indexed by the stage, so the order must match the boot_stage enum.
    return names[stage];
}

bool boot_hears(uint32_t speed)
{
    bool bootstrap = stage == BOOT_WAITING || stage == BOOT_BOOTSTRAP;
    // While waiting or in the bootstrap only BOOTSTRAP_BAUD is heard; in the kernel and loader
    // stages any speed is.
    return stage != BOOT_OFF && (!bootstrap || speed == BOOTSTRAP_BAUD);
}

static void forget_images()
{
    image_open = false;
    image_name.clear();
}

void boot_power_off()
{
    stage = BOOT_OFF;
    loader_armed = false;
    forget_images();
}

// The bootstrap is the first Code block in EEPROM.
static void own_block_is_bootstrap()
{
    // With no Code block in EEPROM the range stays 0 to 0, and boot_may_write then allows every
    // range.
    own_start = own_end = 0;
    for (const map_block &b : map_blocks()) {
        if (b.type == MB_CODE && b.device == MB_DEV_EEPROM) {
            own_start = b.start;
            own_end = (uint64_t)b.start + b.size;
            return;
        }
    }
}

void boot_power_on()
{
    stage = BOOT_WAITING;
    own_block_is_bootstrap();
}

void boot_synced()
{
    if (stage == BOOT_WAITING)
        stage = BOOT_BOOTSTRAP;
}

boot_image_left boot_kernel_started()
{
    stage = BOOT_KERNEL;
    loader_armed = false;
    forget_images();
    boot_image_left left{image_taken, next_kernel_name};
    image_taken = false;
    next_kernel_name.clear();
    return left;
}

void boot_arm_loader()
{
    loader_armed = true;
}

bool boot_starts_loader(uint32_t address)
{
    return stage == BOOT_KERNEL && loader_armed && memory_device_at(address) == MB_DEV_EEPROM;
}

// The loader's own block is the program it was started in; started elsewhere
// (S-records make no block) it has none to keep.
void boot_start_loader(uint32_t address)
{
    stage = BOOT_LOADER;
    loader_armed = false;
    forget_images();
    own_start = own_end = 0;
    for (const map_block &b : map_blocks()) {
        // Unsigned subtraction keeps the test within range without overflow; the loop does not
        // stop, so the last matching block is kept.
        if (b.type == MB_EXECUTABLE && address >= b.start && address - b.start < b.size) {
            own_start = b.start;
            own_end = (uint64_t)b.start + b.size;
        }
    }
}

void boot_image_open(const std::string &name)
{
    image_open = true;
    image_name = name;
}

bool boot_image_close()
{
    if (!image_open)
        return false;
    image_open = false;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, keeping the whole name; a
    // trailing slash gives an empty base, which leaves the name unchanged.
    std::string base = image_name.substr(image_name.rfind('/') + 1);
    if (stage == BOOT_BOOTSTRAP && !base.empty())
        next_kernel_name = base;
    return true;
}

bool boot_may_write(uint32_t address, uint32_t count)
{
    uint64_t end = (uint64_t)address + count;
    // With the protected block at 0x2000-0x3000, a write of 0x10 bytes at 0x1FF0 ends at 0x2000
    // and is allowed, while 0x11 bytes would overlap it and are refused.
    return end <= own_start || address >= own_end;
}

void boot_image_written()
{
    image_taken = true;
}
