/*
 * Hashes a whole string held in memory in one pass through Nettle and spells the digest as 64
 * characters.
 */
#include "digest.h"

#include <nettle/sha2.h>

namespace trials {

std::string Sha256(const std::string &data)
{
	sha256_ctx context;
	sha256_init(&context);
	sha256_update(&context, data.size(), reinterpret_cast<const std::uint8_t *>(data.data()));
	std::uint8_t digest[SHA256_DIGEST_SIZE];
	sha256_digest(&context, sizeof digest, digest);
	static const char hex[] = "0123456789abcdef";
	std::string text;
	for (std::uint8_t byte : digest) {
		// High half first, so byte 0xA5 becomes a5.
		text += hex[byte >> 4];
		text += hex[byte & 15];
	}
	return text;
}

}  // namespace trials
