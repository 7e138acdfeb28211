/*
 * Decides whether a package carries a valid minisign signature from the given key. Key and
 * signature each pass through the same steps: outer base64, splitting into lines, base64 of the
 * inner lines, then slicing at fixed offsets. verify_package compares the key ids, checks the
 * package hash, then the global signature, and returns at the first failure. The version in the
 * trusted comment is compared last, because the comment is authenticated only once the global
 * signature has verified.
 */
#include "desktop/updater/minisign.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "desktop/updater/version.h"

namespace lumen::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// libsodium must be initialised before its other functions are relied on. sodium_init returns a
// negative number only on failure; 1 means it was already done.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable randomness source: nothing can be verified
  });
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Three bytes for every four characters, plus three for an incomplete last group: 56 characters
  // reserve 45 bytes, enough for a 42-byte key. The vector is cut to the real length afterwards.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success, so end must be compared with the end of the text. No characters are set to be
  // ignored: a space or line break inside makes the decoding fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a minisign file; a line may end with "\r\n", and the last line end is optional.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    // After a final line feed the text is empty and the loop ends, so "a\nb\n" and "a\nb" both
    // give two lines.
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The exact count is what lets the callers index the lines without further checks. The views point
// into decoded, whose buffer must outlive them.
Result<std::vector<std::string_view>> file_lines(std::string_view decoded, std::size_t expected, std::string_view what) {
  auto lines = split_lines(decoded);
  if (lines.size() != expected) return Error{fmt::format("the {} is not in minisign's format", what)};
  if (!lines[0].starts_with(kUntrusted)) return Error{fmt::format("the {} has no untrusted comment", what)};
  return lines;
}

bool is_version_equal(std::string_view a, std::string_view b) {
  const auto va = parse_offered_version(a);
  const auto vb = parse_offered_version(b);
  if (va && vb) return *va == *vb;
  return a == b;
}

}  // namespace

Result<PublicKey> decode_public_key(std::string_view encoded) {
  const auto text = base64_decode(encoded);
  if (!text) return Error{"the public key is not valid base64"};
  const std::string_view decoded(reinterpret_cast<const char*>(text->data()), text->size());
  auto lines = file_lines(decoded, 2, "public key");
  if (!lines) return lines.error();
  const auto key = base64_decode(lines.value()[1]);
  // 42 bytes: two for the algorithm, eight for the key id and 32 for the key, which sets the
  // offsets 2 and 10 below.
  if (!key || key->size() != 42) return Error{"the public key line is not a minisign key"};
  if ((*key)[0] != 'E' || (*key)[1] != 'd') return Error{"the public key is not an Ed25519 key"};
  PublicKey out;
  std::copy_n(key->begin() + 2, 8, out.key_id.begin());
  std::copy_n(key->begin() + 10, 32, out.key.begin());
  return out;
}

Result<Signature> decode_signature(std::string_view encoded) {
  const auto text = base64_decode(encoded);
  if (!text) return Error{"the signature is not valid base64"};
  const std::string_view decoded(reinterpret_cast<const char*>(text->data()), text->size());
  auto lines_result = file_lines(decoded, 4, "signature");
  if (!lines_result) return lines_result.error();
  const auto& lines = lines_result.value();
  const auto sig = base64_decode(lines[1]);
  // 74 bytes: two for the algorithm, eight for the key id and 64 for the signature.
  if (!sig || sig->size() != 74) return Error{"the signature line is not a minisign signature"};
  Signature out;
  // The two forms differ only in the case of the second letter. Since the other one is refused, a
  // returned Signature has prehashed set.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    return Error{"legacy signatures (made without prehashing) are not accepted"};
  } else {
    return Error{"the signature uses an unknown algorithm"};
  }
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  if (!lines[2].starts_with(kTrusted)) return Error{"the signature has no trusted comment"};
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return Error{"the signature's global signature is malformed"};
  std::copy(global->begin(), global->end(), out.global_signature.begin());
  return out;
}

Status verify_package(std::span<const std::uint8_t> package, std::string_view signature_b64,
                      std::string_view pubkey_b64, std::string_view version) {
  init_sodium();
  auto key = decode_public_key(pubkey_b64);
  if (!key) return key.error();
  auto sig = decode_signature(signature_b64);
  if (!sig) return sig.error();
  const PublicKey& pk = key.value();
  const Signature& s = sig.value();
  // The id is only a label and proves nothing; comparing it first gives a clearer message than a
  // failed signature.
  if (pk.key_id != s.key_id) return Error{"the package was signed with another key"};

  // The size is 64 bytes and no key is passed, which gives the plain BLAKE2b-512 hash that the
  // prehashed form signs.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  crypto_generichash_update(&state, package.data(), package.size());
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(s.signature.data(), hash.data(), hash.size(), pk.key.data()) != 0) {
    return Error{"the package's signature does not verify"};
  }

  // The signed message is the 64 signature bytes followed by the comment without its prefix, which
  // ties the comment to this very signature. Adding the prefix or a line end would make the check
  // fail.
  std::vector<std::uint8_t> global(s.signature.begin(), s.signature.end());
  global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (crypto_sign_verify_detached(s.global_signature.data(), global.data(), global.size(), pk.key.data()) != 0) {
    return Error{"the signature's trusted comment does not verify"};
  }

  // Every "version:" field must agree: a second, differing one must not slip past the first.
  std::string_view comment = s.trusted_comment;
  // Takes one tab-separated field per round: "file:a\tversion:1.2.0" gives "file:a", then
  // "version:1.2.0", whose text after the eight characters of "version:" is "1.2.0". The last
  // field has no tab after it and ends the loop.
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:") && !is_version_equal(field.substr(8), version)) {
      return Error{fmt::format("the signature names version {} but the update is {}", field.substr(8), version)};
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return done();
}

}  // namespace lumen::updater
