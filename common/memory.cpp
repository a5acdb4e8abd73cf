/*
 * Wraps the platform's allocator: a size is checked before its cast to unsigned, where a negative
 * one would turn huge.
 */
#include "common/memory.h"

#include "platform/platform.h"

void* AllocZeroed(int32_t size) {
    if (size <= 0) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(PlatformMalloc(static_cast<uint32_t>(size)));
    if (block == nullptr) return nullptr;
    for (int32_t i = 0; i < size; ++i) block[i] = 0;
    return block;
}

void FreeMem(void* block) { PlatformFree(block); }
