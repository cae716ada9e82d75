#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvale::launcher {

// An XXH3-128 value. Its text form is 32 lower-case hexadecimal digits, the high
// half first: the canonical form that the xxHash tools print.
struct Hash128 {
  uint64_t high = 0;
  uint64_t low = 0;

  std::string ToHex() const;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

using Sha256Bytes = std::array<uint8_t, 32>;

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string HexEncode(std::span<const uint8_t> bytes);

// Exactly 32 hexadecimal digits of either case; nothing otherwise.
std::optional<Hash128> ParseHash128(std::string_view text);

// Exactly 64 hexadecimal digits of either case, two per byte; nothing otherwise.
std::optional<Sha256Bytes> ParseSha256Hex(std::string_view text);

// The launcher's one entry to XXH3: every hash of the launcher goes through
// these, which take the library's widest vector path that the processor has
// (AVX2 or AVX-512 where present, chosen at run time; the values are the same
// on every path).

// XXH3-128 and XXH3-64 with seed 0 and the library's default secret.
Hash128 Xxh128(std::span<const uint8_t> bytes);
uint64_t Xxh64(std::span<const uint8_t> bytes);

// An incremental XXH3 state on the heap (64-byte aligned), fed in the
// caller's own chunks so that a file of any size hashes in bounded memory.
// A default-constructed stream holds no state; Create gives a ready one.
class Xxh3Stream {
 public:
  Xxh3Stream(Xxh3Stream&& other) noexcept;
  Xxh3Stream& operator=(Xxh3Stream&& other) noexcept;
  Xxh3Stream(const Xxh3Stream&) = delete;
  Xxh3Stream& operator=(const Xxh3Stream&) = delete;
  ~Xxh3Stream() { Destroy(); }

  // Starts a new hash in the same state.
  void Reset();
  // Appends bytes; a null pointer does nothing.
  void Update(const void* data, size_t length);
  // Takes the hash so far of `other` (both streams ready): a stream kept
  // from before some input goes back there.
  void CopyFrom(const Xxh3Stream& other);
  // Frees the state.
  void Destroy();

  bool IsValid() const { return state_ != nullptr; }

 protected:
  Xxh3Stream() = default;
  void Allocate();

  void* state_ = nullptr;
};

// XXH3-128 of everything appended since the last reset; more may follow.
class Xxh128Stream : public Xxh3Stream {
 public:
  Xxh128Stream() = default;
  static Xxh128Stream Create();
  Hash128 Digest() const;
};

// XXH3-64 of everything appended since the last reset; more may follow.
class Xxh64Stream : public Xxh3Stream {
 public:
  Xxh64Stream() = default;
  static Xxh64Stream Create();
  uint64_t Digest() const;
};

// Incremental SHA-256 (FIPS 180-4), through the system's library (libsodium
// on Linux, BCrypt on Windows). Movable, not copyable.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Starts a new hash.
  void Init();
  void Update(const void* data, size_t length);
  // The hash of everything since the last Init; the next hash needs Init.
  Sha256Bytes Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Bytes Sha256Digest(std::span<const uint8_t> bytes);

}  // namespace corvale::launcher
