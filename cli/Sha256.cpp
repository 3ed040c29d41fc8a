/*
 * Computes SHA-256 through nettle: the context behind FState is started on construction, fed by
 * Add, and finalised into lower-case hex by HexDigest.
 */
#include "cli/Sha256.h"

#include <nettle/sha2.h>

struct TSha256::TState {
    sha256_ctx Context;
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
    sha256_init(&FState->Context);
}

TSha256::~TSha256() = default;

void TSha256::Add(std::span<const uint8_t> bytes) {
    sha256_update(&FState->Context, bytes.size(), bytes.data());
}

std::string TSha256::HexDigest() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&FState->Context, sizeof digest, digest);
    return HexOf(digest);
}
