/*
 * Checks verify_package against signatures that the minisign tool makes over one small package
 * file. The suite setup creates the temporary folder, two key pairs and the package once; the
 * tests then sign that package with the comment they need and compare the outcome or the exact
 * error text. Each signing writes the same .minisig file beside the package, so a test that reads
 * that file must do so right after the signing it is interested in.
 */
#include "desktop/updater/minisign.h"

#include <gtest/gtest.h>

#include "tests/updater/test_support.h"

namespace lumen::updater {
namespace {
using namespace testing;

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    key = new Keys(make_keys(dir->path(), "release"));
    other = new Keys(make_keys(dir->path(), "other"));
    package = dir->path() / "package.tar.gz";
    write_text(package, "the whole package, byte for byte");
  }
  static void TearDownTestSuite() {
    delete key;
    delete other;
    delete dir;
  }
  static Status verify(const std::string& signature, const std::string& pubkey, std::string_view version = "0.2.0") {
    const auto bytes = read_bytes(package);
    return verify_package(bytes, signature, pubkey, version);
  }
  static inline TempDir* dir = nullptr;
  static inline Keys* key = nullptr;
  static inline Keys* other = nullptr;
  static inline fs::path package;
};

TEST_F(Minisign, GenuinePrehashedSignatureVerifies) {
  EXPECT_TRUE(verify(sign(*key, package, "timestamp:1\tfile:package.tar.gz"), key->pubkey));
  EXPECT_TRUE(verify(sign(*key, package, "timestamp:1\tversion:0.2.0"), key->pubkey));
  EXPECT_TRUE(verify(sign(*key, package, "version:v0.2.0"), key->pubkey));
}

TEST_F(Minisign, RefusesWhatIsNotTheSignedPackage) {
  const std::string signature = sign(*key, package, "timestamp:1");
  auto bytes = read_bytes(package);
  // Byte 5 is the h of "whole" (0x68) and becomes i (0x69). The length stays the same, so only the
  // content can make the check fail.
  bytes[5] ^= 0x01;
  const auto flipped = verify_package(bytes, signature, key->pubkey, "0.2.0");
  ASSERT_FALSE(flipped);
  EXPECT_EQ(flipped.error().message, "the package's signature does not verify");

  const auto other_key = verify(sign(*other, package, "timestamp:1"), key->pubkey);
  ASSERT_FALSE(other_key);
  EXPECT_EQ(other_key.error().message, "the package was signed with another key");

  // The last argument makes sign pass -l to minisign; the key and the package are the right ones,
  // so the format alone causes the refusal.
  const auto legacy = verify(sign(*key, package, "timestamp:1", true), key->pubkey);
  ASSERT_FALSE(legacy);
  EXPECT_NE(legacy.error().message.find("legacy"), std::string::npos);
}

TEST_F(Minisign, TrustedCommentIsCoveredAndItsVersionMustMatch) {
  const auto other_version = verify(sign(*key, package, "timestamp:1\tversion:0.2.1"), key->pubkey);
  ASSERT_FALSE(other_version);
  EXPECT_EQ(other_version.error().message, "the signature names version 0.2.1 but the update is 0.2.0");
  // Texts that are no versions must be equal.
  EXPECT_TRUE(verify(sign(*key, package, "version:nightly"), key->pubkey, "nightly"));
  // Build metadata counts in this comparison, and a second version field is refused even when the
  // first one matches.
  EXPECT_FALSE(verify(sign(*key, package, "version:0.2.0+1"), key->pubkey, "0.2.0"));
  EXPECT_FALSE(verify(sign(*key, package, "version:0.2.0\tversion:0.3.0"), key->pubkey));

  // Changing the trusted comment breaks the global signature.
  const std::string signature = sign(*key, package, "timestamp:1\tversion:0.2.1");
  std::string text;
  {
    const auto sig = read_bytes(package.string() + ".minisig");
    text.assign(sig.begin(), sig.end());
  }
  const auto at = text.find("version:0.2.1");
  // Both texts are 13 characters long. The forged comment now names the expected 0.2.0, so a
  // version check alone would pass; the refusal has to come from the signature over the comment.
  text.replace(at, 13, "version:0.2.0");
  const auto forged = verify(base64(text), key->pubkey);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().message, "the signature's trusted comment does not verify");
}

TEST_F(Minisign, MalformedInputsFailWithoutCrashing) {
  const std::string good = sign(*key, package, "timestamp:1");
  // Cutting 8 characters removes two whole base64 groups, so the last text still decodes, but its
  // final line, the global signature, is too short.
  for (const std::string& bad : {std::string(""), std::string("not base64!"), base64("one line\n"),
                                 base64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"),
                                 good.substr(0, good.size() - 8)}) {
    EXPECT_FALSE(verify(bad, key->pubkey)) << bad;
  }
  EXPECT_FALSE(verify(good, ""));
  // Four base64 characters with one padding sign carry two bytes, far too few for a key.
  EXPECT_FALSE(verify(good, base64("untrusted comment: key\nRWQ=\n")));
  EXPECT_TRUE(decode_public_key(key->pubkey));
  // 152 characters are 38 base64 groups, or 112 to 114 bytes: the whole public-key file with its
  // comment line, not just the key line.
  EXPECT_EQ(key->pubkey.size(), 152u);
}

}  // namespace
}  // namespace lumen::updater
