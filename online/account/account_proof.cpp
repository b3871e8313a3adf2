// HMAC-SHA-256 proofs of the stored secret, written as lowercase hex.
#include <cstdio>
#include <cstring>
#include "netplay/sha256.h"
#include "online/account/account.h"

namespace {

// out needs 2 * n + 1 bytes, so 65 for a 32-byte digest. The high half of a byte comes first: 0xA7
// becomes "a7".
void hex(const uint8_t* bytes, size_t n, char* out) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * n] = 0;
}

} // namespace

void qnet_account_proof(const char* key, const char* message, char out[65]) {
    // HMAC works on a 64-byte key block: a longer key is replaced by its 32-byte hash, a shorter
    // one is copied, and the rest stays zero.
    uint8_t k[64] = {};
    size_t key_len = key ? strlen(key) : 0;
    if (key_len > 64) qnet_sha256(key, key_len, k);
    else if (key_len) memcpy(k, key, key_len);
    uint8_t pad[64];
    uint8_t inner[32], outer[32];
    QnetSha256 c;
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
    qnet_sha256_init(&c);
    qnet_sha256_update(&c, pad, sizeof(pad));
    qnet_sha256_update(&c, message ? message : "", message ? strlen(message) : 0);
    qnet_sha256_final(&c, inner);
    // The outer pad is built from k again, because pad still holds the inner one.
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5c;
    qnet_sha256_init(&c);
    qnet_sha256_update(&c, pad, sizeof(pad));
    qnet_sha256_update(&c, inner, sizeof(inner));
    qnet_sha256_final(&c, outer);
    hex(outer, sizeof(outer), out);
}

// The HMAC key is the 64-character hex text, not the 32 raw bytes, and whoever checks the proof
// must key it the same way. At 64 characters it fills the key block exactly and is not hashed
// again. secret must not be null.
void qnet_account_nonce_proof(const char* secret, const char* nonce, char out[65]) {
    uint8_t digest[32];
    qnet_sha256(secret, strlen(secret), digest);
    char key[65];
    hex(digest, sizeof(digest), key);
    qnet_account_proof(key, nonce, out);
}
