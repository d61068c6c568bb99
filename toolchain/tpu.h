/* The 68332's Time Processor Unit (libtpu.a): its sixteen channels, each with a
   function, a priority, host service bits and eight parameter words. Registers
   at 0xFFFE00, parameter RAM at 0xFFFF00. */
#ifndef TPU_H
#define TPU_H

#define TPU_CHANNELS 16

enum tpu_priority { TPU_DISABLED, TPU_LOW, TPU_MIDDLE, TPU_HIGH };

/* Each returns 0, or -1 for a channel, parameter or value out of range. */
int tpu_set_function(int channel, int function);     /* 0..15 */
int tpu_set_priority(int channel, int priority);     /* enum tpu_priority */
int tpu_set_host_sequence(int channel, int sequence); /* 0..3 */
int tpu_request_service(int channel, int request);   /* 0..3 */
int tpu_write_parameter(int channel, int index, unsigned short value); /* index 0..7 */
/* The parameter word, or -1. */
int tpu_read_parameter(int channel, int index);
/* Whether the channel's service request is still pending: 1, 0, or -1. */
int tpu_service_pending(int channel);

#endif
