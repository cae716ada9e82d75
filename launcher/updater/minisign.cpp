/*
 * Reads minisign public keys and checks minisign signature files with libsodium. Both kinds of
 * text are cut into lines and decoded from base64 into fixed layouts, whose lengths are checked
 * before any field is copied or compared. Verification then needs two signatures to hold under the
 * same key: one over the file and one that ties the trusted comment to the first. The comment is
 * handed back only when both do.
 */
#include "launcher/updater/minisign.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sodium/crypto_generichash.h>
#include <sodium/crypto_sign.h>
#include <sodium/core.h>
#include <sodium/utils.h>

namespace corvale::launcher {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two bytes of algorithm, 8 of key id and 32 of public key make 42; in a signature line the last
// part is the 64-byte signature, which makes 74. The offsets 2 and 10 used below follow from this.
constexpr size_t kKeyPayloadSize = 42;
constexpr size_t kSignaturePayloadSize = 74;
constexpr size_t kSignatureSize = 64;

bool IsTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// Cut at every LF; a CR ending a piece is dropped; a last piece after the
// final LF counts only when it is not empty.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The pieces are views into the caller's text, which has to outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// libsodium reads exactly 64 signature bytes whatever the view's length, so callers check the size
// first. It returns 0 for a match.
bool Ed25519Verify(const MinisignPublicKey& key, std::string_view signature, std::string_view message) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.public_key.data()) == 0;
}

}  // namespace

bool MinisignPublicKey::IsAbsent() const {
  return std::ranges::all_of(public_key, [](uint8_t b) { return b == 0; });
}

Result<std::string> DecodeBase64(std::string_view text) {
  text = Trim(text);
  if (text.size() % 4 != 0) return Fail("bad base64 length");
  if (text.empty()) return std::string();
  // libsodium 1.0.18 reads some bytes of 128 and more as base64 digits (its
  // digit test takes a signed char): they are refused before it sees them.
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return Fail("bad base64");
  }
  // libsodium refuses a padded group whose left-over low bits are not zero;
  // they are ignored here, so the last group's last character before the
  // padding loses them first.
  std::string groups(text);
  const size_t padding = groups.ends_with("==") ? 2 : groups.ends_with('=') ? 1 : 0;
  // With "QR==" the R is 17 (010001); masking with 0x30 leaves 16, so the group becomes "QQ==" and
  // decodes to the single byte "A". One "=" leaves two spare bits instead of four, hence 0x3C. The
  // text is a non-empty multiple of four here, so the index is in range. A character outside the
  // alphabet stays as it is for libsodium to refuse.
  if (padding != 0) {
    char& last = groups[groups.size() - padding - 1];
    const size_t value = kBase64Alphabet.find(last);
    if (value != std::string_view::npos) last = kBase64Alphabet[value & (padding == 2 ? 0x30 : 0x3C)];
  }
  // Room for three bytes per group, the most there can be; padding gives fewer, and the resize
  // below cuts to the real length.
  std::string bytes(groups.size() / 4 * 3, '\0');
  size_t length = 0;
  // When given an end pointer, libsodium reports success even if it stopped early and only says
  // where. Comparing it with the end of the text is what refuses trailing characters.
  const char* end = nullptr;
  // No characters are ignored: inner whitespace is refused like any other.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), groups.data(), groups.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != groups.data() + groups.size()) {
    return Fail("bad base64");
  }
  bytes.resize(length);
  return bytes;
}

Result<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text) {
  // Serves a text in which the loop finds no key line; empty text then decodes to nothing and
  // fails the size check. If several lines qualify, the last one wins.
  std::string_view key_line = Trim(text);
  for (std::string_view line : SplitLines(text)) {
    line = Trim(line);
    if (line.empty() || line.starts_with(kUntrustedPrefix)) continue;
    key_line = line;
  }
  Result<std::string> payload = DecodeBase64(key_line);
  if (!payload) return Fail("public key: " + payload.error());
  if (payload->size() != kKeyPayloadSize || !payload->starts_with("Ed")) {
    return Fail("public key: not a minisign Ed25519 key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), payload->data() + 2, key.key_id.size());
  std::memcpy(key.public_key.data(), payload->data() + 10, key.public_key.size());
  return key;
}

Result<std::string> VerifyMinisignSignature(const MinisignPublicKey& key, std::string_view signed_bytes,
                                            std::string_view signature_text) {
  const std::vector<std::string_view> lines = SplitLines(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return Fail("signature: not a minisign signature file");
  }
  Result<std::string> payload = DecodeBase64(lines[1]);
  if (!payload || payload->size() != kSignaturePayloadSize) return Fail("signature: damaged signature line");
  const std::string_view algorithm = std::string_view(*payload).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return Fail("signature: unknown algorithm");
  // The id only gives a clearer message for a signature by another key. It proves nothing by
  // itself; the Ed25519 checks below decide.
  if (std::memcmp(payload->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return Fail("signature: made with a different key");
  }
  const std::string_view signature = std::string_view(*payload).substr(10, kSignatureSize);

  // Taken without trimming: the second signature covers these bytes exactly, so dropping a
  // trailing space would make a genuine comment fail.
  const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
  // Every length is known good before any cryptography runs.
  Result<std::string> global_signature = DecodeBase64(lines[3]);
  if (!global_signature || global_signature->size() != kSignatureSize) {
    return Fail("signature: damaged trusted comment signature");
  }

  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure and repeated calls do no harm.
  if (sodium_init() < 0) return Fail("signature: does not match the file");
  bool matches = false;
  // "ED" signs the 64-byte BLAKE2b digest of the file, "Ed" the file's bytes themselves. The
  // digest size has to match the signer's, or no "ED" signature would verify.
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof(digest), reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                       signed_bytes.size(), nullptr, 0);
    matches = Ed25519Verify(key, signature, std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
  } else {
    matches = Ed25519Verify(key, signature, signed_bytes);
  }
  if (!matches) return Fail("signature: does not match the file");

  // The second signature covers the 64 raw bytes of the first followed by the comment, so a
  // comment taken from another signature file fails even though the same key signed it.
  std::string signed_comment(signature);
  signed_comment += trusted_comment;
  if (!Ed25519Verify(key, *global_signature, signed_comment)) return Fail("signature: the trusted comment was altered");
  return std::string(trusted_comment);
}

}  // namespace corvale::launcher
