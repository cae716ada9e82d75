/*
 * Computes XXH3 and SHA-256 hashes and converts hash values to and from hexadecimal text. One-shot
 * functions hash a whole span, while the stream types keep library state on the heap between
 * updates. An XXH3 stream takes input only once it has been created: without state, updates are
 * dropped and the digest is that of empty input. SHA-256 has one implementation per platform
 * behind the same private state, and a moved-from object gets a new state when it is next used.
 */
#include "launcher/install/hash.h"

#define XXH_STATIC_LINKING_ONLY
#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sodium.h>
#endif
#include <xxhash.h>
#if defined(__x86_64__) && !defined(_WIN32)
// The library's run-time choice of the widest vector unit the processor has
// (AVX2 or AVX-512 where present); the values are the same on every path.
#include <xxh_x86dispatch.h>
#endif

#include <new>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvale::launcher {

namespace {

// Has to be the same at allocation and at release, because aligned delete must match aligned new.
constexpr std::align_val_t kStateAlignment{64};
constexpr char kDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks no length: an empty text gives 0, and past 16 digits the first ones would be shifted out,
// so callers pass exactly 16. For "1f" the value goes 0, 1, then 1 * 16 + 15 = 31.
std::optional<uint64_t> ParseHex64(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) {
    int nibble = HexValue(c);
    if (nibble < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(nibble);
  }
  return value;
}

XXH3_state_t* State(void* state) { return static_cast<XXH3_state_t*>(state); }

}  // namespace

std::string Hash128::ToHex() const {
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    // The shift runs from 60 down to 0, so the top nibble comes first. With high = 0x1f, i = 14
    // shifts by 4 and gives '1', and i = 15 gives 'f'.
    text[i] = kDigits[(high >> (60 - 4 * i)) & 0xF];
    text[16 + i] = kDigits[(low >> (60 - 4 * i)) & 0xF];
  }
  return text;
}

std::string HexEncode(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::optional<Hash128> ParseHash128(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  std::optional<uint64_t> high = ParseHex64(text.substr(0, 16));
  std::optional<uint64_t> low = ParseHex64(text.substr(16));
  if (!high || !low) return std::nullopt;
  return Hash128{*high, *low};
}

std::optional<Sha256Bytes> ParseSha256Hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  Sha256Bytes bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    int hi = HexValue(text[2 * i]);
    int lo = HexValue(text[2 * i + 1]);
    // Tested before the two are combined, since -1 would otherwise be stored as a plausible byte.
    // For "a0" they are 10 and 0, giving 160.
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return bytes;
}

Hash128 Xxh128(std::span<const uint8_t> bytes) {
  XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return Hash128{hash.high64, hash.low64};
}

uint64_t Xxh64(std::span<const uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

Xxh3Stream::Xxh3Stream(Xxh3Stream&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Xxh3Stream& Xxh3Stream::operator=(Xxh3Stream&& other) noexcept {
  // Without this test a self-move would free the stream's own state and leave it empty.
  if (this != &other) {
    Destroy();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

// Expects a stream without state, as the Create functions pass: a state already held would not be
// freed. The raw memory is prepared with XXH3_INITSTATE before its first reset, which may read
// fields of the state.
void Xxh3Stream::Allocate() {
  state_ = ::operator new(sizeof(XXH3_state_t), kStateAlignment);
  XXH3_INITSTATE(State(state_));
  Reset();
}

// The 64- and 128-bit forms of XXH3 share the state, its reset and its
// update; only the digests differ.
void Xxh3Stream::Reset() {
  if (state_ != nullptr) XXH3_128bits_reset(State(state_));
}

void Xxh3Stream::Update(const void* data, size_t length) {
  if (state_ == nullptr || data == nullptr) return;
  XXH3_128bits_update(State(state_), data, length);
}

void Xxh3Stream::CopyFrom(const Xxh3Stream& other) {
  if (state_ != nullptr && other.state_ != nullptr) XXH3_copyState(State(state_), State(other.state_));
}

// Clears the pointer while freeing, so the destructor can safely follow an explicit call or a
// move.
void Xxh3Stream::Destroy() {
  if (state_ == nullptr) return;
  ::operator delete(std::exchange(state_, nullptr), sizeof(XXH3_state_t), kStateAlignment);
}

Xxh128Stream Xxh128Stream::Create() {
  Xxh128Stream stream;
  stream.Allocate();
  return stream;
}

Hash128 Xxh128Stream::Digest() const {
  if (state_ == nullptr) return Xxh128({});
  XXH128_hash_t hash = XXH3_128bits_digest(State(state_));
  return Hash128{hash.high64, hash.low64};
}

Xxh64Stream Xxh64Stream::Create() {
  Xxh64Stream stream;
  stream.Allocate();
  return stream;
}

uint64_t Xxh64Stream::Digest() const {
  if (state_ == nullptr) return Xxh64({});
  return XXH3_64bits_digest(State(state_));
}

#ifdef _WIN32

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

namespace {
BCRYPT_ALG_HANDLE Sha256Algorithm() {
  // Opened once, on first use, with initialization that is thread-safe; every hash then shares the
  // handle, which stays open until the process ends.
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      // Every supported Windows has SHA-256; without it no file can be checked.
      std::fputs("corvale: the system's SHA-256 is not available\n", stderr);
      std::abort();
    }
    return opened;
  }();
  return algorithm;
}
}  // namespace

void Sha256::Init() {
  state_ = std::make_unique<State>();
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(Sha256Algorithm(), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    std::fputs("corvale: the system cannot start a SHA-256 hash\n", stderr);
    std::abort();
  }
}

void Sha256::Update(const void* data, size_t length) {
  if (data == nullptr || length == 0) return;
  if (!state_) Init();  // moved from
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (length > 0) {
    // BCrypt takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5 GiB is
    // fed as 1, 1 and 0.5.
    const ULONG part = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
    ::BCryptHashData(state_->hash, bytes, part, 0);
    bytes += part;
    length -= part;
  }
}

Sha256Bytes Sha256::Final() {
  if (!state_) Init();  // moved from
  Sha256Bytes digest{};
  ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

#else

struct Sha256::State {
  crypto_hash_sha256_state state{};
};

void Sha256::Init() {
  // Replaces any earlier state, so this serves a new, a finished and a moved-from object alike.
  state_ = std::make_unique<State>();
  crypto_hash_sha256_init(&state_->state);
}

void Sha256::Update(const void* data, size_t length) {
  if (data == nullptr || length == 0) return;
  if (!state_) Init();  // moved from
  crypto_hash_sha256_update(&state_->state, static_cast<const unsigned char*>(data), length);
}

Sha256Bytes Sha256::Final() {
  if (!state_) Init();  // moved from
  Sha256Bytes digest{};
  crypto_hash_sha256_final(&state_->state, digest.data());
  return digest;
}

#endif

Sha256::Sha256() { Init(); }
// Defaulted here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

Sha256Bytes Sha256Digest(std::span<const uint8_t> bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.Final();
}

}  // namespace corvale::launcher
