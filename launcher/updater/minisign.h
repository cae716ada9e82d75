#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/common/result.h"

namespace corvale::launcher {

// A minisign Ed25519 public key. All-zero `public_key` bytes stand for "no key".
struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};       // the raw bytes of the decoded key
  std::array<uint8_t, 32> public_key{};  // Ed25519

  bool IsAbsent() const;
  friend bool operator==(const MinisignPublicKey&, const MinisignPublicKey&) = default;
};

// Standard base64 (RFC 4648) with padding. Spaces, CRs and LFs around the text
// are ignored; empty text decodes to nothing. "bad base64 length" when the
// trimmed length is not a multiple of 4, "bad base64" for any character out of
// place (inner whitespace, misplaced '=', the URL-safe alphabet, bytes >= 0x80).
Result<std::string> DecodeBase64(std::string_view text);

// The text of a minisign public key file (an optional "untrusted comment: "
// line and the base64 key line; LF or CR LF). "public key: " and the decoder's
// message, or "public key: not a minisign Ed25519 key".
Result<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text);

// Checks that `signature_text`, the contents of a ".minisig" file, is a valid
// signature of `signed_bytes` by `key`, in either the prehashed ("ED",
// BLAKE2b-512) or the legacy ("Ed") form, and that its trusted comment is the
// one signed. Gives the trusted comment, or a message beginning "signature: ".
// The lengths and the key id are checked before any cryptography.
Result<std::string> VerifyMinisignSignature(const MinisignPublicKey& key, std::string_view signed_bytes,
                                            std::string_view signature_text);

}  // namespace corvale::launcher
