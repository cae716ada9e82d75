// The Windows build's side of the updater's test tools: the release keys and
// signatures are made here with libsodium in minisign's own formats (the
// Linux build makes them with the minisign tool, which Windows does not have);
// the key file holds the key id and the secret key as they are, for these
// tests only. There is no shell to run tools in.
#include "launcher/updater/testing/https_server.h"

#include <sodium.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

namespace corvale::launcher::testing {

namespace fs = std::filesystem;

std::string_view TestReleaseToolsMissing() { return {}; }

int RunTool(const std::string&) { return -1; }

namespace {

std::string Base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::string Ed25519Sign(std::string_view secret_key, std::string_view message) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secret_key.data()));
  return signature;
}

Result<std::string> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(fmt::format("cannot read {}", path.string()));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Result<void> WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) return Fail(fmt::format("cannot write {}", path.string()));
  return {};
}

constexpr size_t kKeyIdBytes = 8;

}  // namespace

Result<MinisignKeyPair> MakeMinisignKeyPair(const fs::path& folder, std::string_view name) {
  if (sodium_init() < 0) return Fail("libsodium cannot start");
  MinisignKeyPair keys;
  keys.public_key = folder / (std::string(name) + ".pub");
  keys.secret_key = folder / (std::string(name) + ".key");
  std::string key_id(kKeyIdBytes, '\0');
  randombytes_buf(key_id.data(), key_id.size());
  std::string public_key(crypto_sign_PUBLICKEYBYTES, '\0');
  std::string secret_key(crypto_sign_SECRETKEYBYTES, '\0');
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_key.data()),
                      reinterpret_cast<unsigned char*>(secret_key.data()));
  // The key id is printed as minisign prints it: the little-endian number.
  std::string id_text;
  for (size_t i = kKeyIdBytes; i-- > 0;) id_text += fmt::format("{:02X}", static_cast<uint8_t>(key_id[i]));
  keys.public_key_text = "untrusted comment: minisign public key " + id_text + "\n" + Base64("Ed" + key_id + public_key) + "\n";
  if (Result<void> written = WriteBytes(keys.public_key, keys.public_key_text); !written) return Fail(written.error());
  if (Result<void> written = WriteBytes(keys.secret_key, key_id + secret_key); !written) return Fail(written.error());
  return keys;
}

Result<std::string> SignWithMinisign(const MinisignKeyPair& keys, const fs::path& file, std::string_view trusted_comment,
                                     bool legacy) {
  if (sodium_init() < 0) return Fail("libsodium cannot start");
  Result<std::string> secret = ReadBytes(keys.secret_key);
  if (!secret) return Fail(secret.error());
  if (secret->size() != kKeyIdBytes + crypto_sign_SECRETKEYBYTES) return Fail("not a secret key file of these tests");
  const std::string key_id = secret->substr(0, kKeyIdBytes);
  const std::string secret_key = secret->substr(kKeyIdBytes);
  Result<std::string> message = ReadBytes(file);
  if (!message) return Fail(message.error());
  // Prehashed: the signature covers the file's BLAKE2b-512 digest.
  std::string signed_bytes = *message;
  if (!legacy) {
    signed_bytes.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                       reinterpret_cast<const unsigned char*>(message->data()), message->size(), nullptr, 0);
  }
  const std::string signature = Ed25519Sign(secret_key, signed_bytes);
  // The global signature covers the signature and the trusted comment.
  const std::string global = Ed25519Sign(secret_key, signature + std::string(trusted_comment));
  const std::string text = "untrusted comment: signature from minisign secret key\n" +
                           Base64((legacy ? "Ed" : "ED") + key_id + signature) + "\ntrusted comment: " +
                           std::string(trusted_comment) + "\n" + Base64(global) + "\n";
  if (Result<void> written = WriteBytes(file.string() + ".minisig", text); !written) return Fail(written.error());
  return text;
}

std::string IndependentSha256(const fs::path& file) {
  Result<std::string> bytes = ReadBytes(file);
  if (!bytes || sodium_init() < 0) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
  std::string hex;
  for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

}  // namespace corvale::launcher::testing
