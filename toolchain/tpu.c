/* The 68332 TPU's registers: four channels per 16-bit word for function
   select (4 bits each), two bits each for host sequence, host service request
   and priority, channel 0 in the lowest bits of the last word of each group. */
#include "tpu.h"

#define TPU_REG(offset) (*(volatile unsigned short *)(0xFFFE00 + (offset)))
#define TPU_CFSR 0x0C /* four words, channels 15..0 */
#define TPU_HSQR 0x14 /* two words */
#define TPU_HSRR 0x18
#define TPU_CPR 0x1C
#define TPU_PARAM(channel, index) \
    (*(volatile unsigned short *)(0xFFFF00 + (channel) * 16 + (index) * 2))

static int bad_channel(int channel)
{
    return channel < 0 || channel >= TPU_CHANNELS;
}

/* Where a channel's field of width bits lies in a register group: four or eight
   channels a word, channel 0 in the lowest bits of the group's last word. */
static volatile unsigned short *field_word(int group, int bits, int channel, int *shift)
{
    int per_word = 16 / bits;
    int words = TPU_CHANNELS / per_word;
    *shift = (channel % per_word) * bits;
    return &TPU_REG(group + 2 * (words - 1 - channel / per_word));
}

static void set_field(int group, int bits, int channel, int value)
{
    int shift;
    volatile unsigned short *word = field_word(group, bits, channel, &shift);
    unsigned short mask = (unsigned short)(((1 << bits) - 1) << shift);
    *word = (unsigned short)((*word & ~mask) | ((value << shift) & mask));
}

static int get_field(int group, int bits, int channel)
{
    int shift;
    return (*field_word(group, bits, channel, &shift) >> shift) & ((1 << bits) - 1);
}

int tpu_set_function(int channel, int function)
{
    if (bad_channel(channel) || function < 0 || function > 15)
        return -1;
    set_field(TPU_CFSR, 4, channel, function);
    return 0;
}

int tpu_set_priority(int channel, int priority)
{
    if (bad_channel(channel) || priority < TPU_DISABLED || priority > TPU_HIGH)
        return -1;
    set_field(TPU_CPR, 2, channel, priority);
    return 0;
}

int tpu_set_host_sequence(int channel, int sequence)
{
    if (bad_channel(channel) || sequence < 0 || sequence > 3)
        return -1;
    set_field(TPU_HSQR, 2, channel, sequence);
    return 0;
}

int tpu_request_service(int channel, int request)
{
    if (bad_channel(channel) || request < 0 || request > 3)
        return -1;
    set_field(TPU_HSRR, 2, channel, request);
    return 0;
}

int tpu_service_pending(int channel)
{
    if (bad_channel(channel))
        return -1;
    return get_field(TPU_HSRR, 2, channel) != 0;
}

int tpu_write_parameter(int channel, int index, unsigned short value)
{
    if (bad_channel(channel) || index < 0 || index > 7)
        return -1;
    TPU_PARAM(channel, index) = value;
    return 0;
}

int tpu_read_parameter(int channel, int index)
{
    if (bad_channel(channel) || index < 0 || index > 7)
        return -1;
    return TPU_PARAM(channel, index);
}
