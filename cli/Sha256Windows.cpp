/*
 * Computes SHA-256 through Windows CNG: the constructor opens the SHA-256 provider and a hash
 * object, or throws. Add feeds the bytes in slices, HexDigest finishes the hash and turns it into
 * hex, and the destructor releases whichever handles were opened.
 */
#include "cli/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

// CNG's own hash object (Windows 7 and later allocate it themselves).
struct TSha256::TState {
    BCRYPT_ALG_HANDLE Algorithm = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
};

namespace {

constexpr ULONG DigestSize = 32;

// NTSTATUS values below zero are errors; zero and the positive informational values count as
// success.
bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

} // namespace

TSha256::TSha256() : FState(std::make_unique<TState>()) {
    if (!Succeeded(
            BCryptOpenAlgorithmProvider(&FState->Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !Succeeded(BCryptCreateHash(FState->Algorithm, &FState->Hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 is not available from the system");
}

TSha256::~TSha256() {
    if (FState->Hash)
        BCryptDestroyHash(FState->Hash);
    if (FState->Algorithm)
        BCryptCloseAlgorithmProvider(FState->Algorithm, 0);
}

void TSha256::Add(std::span<const uint8_t> bytes) {
    // CNG takes at most 4 GiB a call.
    while (!bytes.empty()) {
        // Each slice is at most 1 GiB, so its length always fits the ULONG cast; 3 GiB is fed as
        // three calls.
        const size_t part = std::min<size_t>(bytes.size(), 1u << 30);
        BCryptHashData(FState->Hash, const_cast<PUCHAR>(bytes.data()), ULONG(part), 0);
        bytes = bytes.subspan(part);
    }
}

std::string TSha256::HexDigest() {
    uint8_t digest[DigestSize] = {};
    BCryptFinishHash(FState->Hash, digest, DigestSize, 0);
    return HexOf(digest);
}
