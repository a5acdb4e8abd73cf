/*
 * Joins path parts left to right, keeping one byte for the terminator; on false, `path` may hold
 * an unterminated beginning.
 */
#include "common/registry_read.h"

bool BuildKeyPath(char* path, uint32_t room, const char* first, const char* second, const char* third) {
    const char* parts[] = {first, second, third};
    uint32_t used = 0;
    for (const char* part : parts) {
        for (; *part != 0; ++part) {
            if (used + 1 >= room) return false;
            path[used++] = *part;
        }
    }
    // Matters just for a `room` of 0 with empty parts, since the loop otherwise keeps `used` below
    // `room`.
    if (used >= room) return false;
    path[used] = 0;
    return true;
}
