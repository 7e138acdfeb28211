// Verification of minisign signatures with libsodium. Packages are signed with minisign's default,
// prehashed form ("ED": Ed25519 over the BLAKE2b-512 hash of the whole file); the legacy form
// ("Ed", Ed25519 over the file itself) is refused. Both the key and the signature arrive as base64
// of the text of minisign's files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "desktop/updater/result.h"

namespace lumen::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"; false for the legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// `encoded`: base64 of a public-key file ("untrusted comment: ...\n" then the key line).
Result<PublicKey> decode_public_key(std::string_view encoded);
// `encoded`: base64 of a signature file (four lines).
Result<Signature> decode_signature(std::string_view encoded);

// Checks `signature_b64` over the whole `package` against `pubkey_b64`: key ids, the prehashed
// signature, then the global signature over the signature bytes followed by the trusted comment.
// Then, when a tab-separated field of the trusted comment begins with "version:", it must name the
// same version as `version` (leading 'v's ignored; compared as texts when either side is no version).
Status verify_package(std::span<const std::uint8_t> package, std::string_view signature_b64,
                      std::string_view pubkey_b64, std::string_view version);

}  // namespace lumen::updater
