#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// SHA-256 by the platform's maintained implementation: nettle on Linux (Sha256.cpp), CNG on
// Windows (Sha256Windows.cpp).
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Add(std::span<const uint8_t> bytes);
    // The digest of everything added, as 64 lower-case hex digits. Once only.
    std::string HexDigest();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// The bytes as lower-case hex digits.
inline std::string HexOf(std::span<const uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0x0F];
    }
    return hex;
}
