/*
 * Reads and writes unsigned 16- and 32-bit values as little-endian bytes, low byte first, in a
 * caller's buffer of two or four bytes.
 */
#pragma once

#include <cstdint>

// Every multi-byte value in the files is little-endian.

inline uint16_t ReadU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadU32(const unsigned char* p) {
    // Each byte is widened to uint32_t before shifting, so a top byte of 128 or more never shifts
    // into an int's sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteU16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void WriteU32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}
