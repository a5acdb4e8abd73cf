// The system's records and blocks: every record is allocated zero-filled and every block given back here,
// through the platform's allocator.
#pragma once

#include <stdint.h>

// A zero-filled block of `size` bytes, or null when `size` is not positive or the platform has no room.
void* AllocZeroed(int32_t size);
// Gives back a block from AllocZeroed or the platform's allocator; null is ignored.
void FreeMem(void* block);
