#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/ppc/context.h"

namespace corvale::guest {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using s8 = int8_t;
using s16 = int16_t;
using s32 = int32_t;
using s64 = int64_t;

using qel::ppc::PPCContext;
using qel::ppc::PPCFunc;

// The title image's numbers. Translated code carries them as constants, and
// the image descriptor hands the same numbers to the runtime.
inline constexpr u32 kImageBase = 0x82000000;
inline constexpr u32 kImageSize = 0x690000;
inline constexpr u32 kCodeBase = 0x82090000;
inline constexpr u32 kCodeSize = 0x37D4C8;
inline constexpr u32 kLookupTable = kImageBase + kImageSize;
// Indirect targets from the code base up to this many bytes further are looked
// up in the table: the code plus 64 KiB.
inline constexpr u32 kLookupRange = kCodeSize + 0x10000;
// Stand-ins of platform routines that the title reaches only through tables
// of virtual functions in guest memory (objects the platform libraries hand
// out) have no address in the code: they take slots of the lookup range just
// past the end of the code. The test fixture's fakes take its last slots.
inline constexpr u32 kStandInBase = (kCodeBase + kCodeSize + 3) & ~3u;
inline constexpr u32 kStandInSlots = 1024;
static_assert(kStandInBase + 4 * kStandInSlots <= kCodeBase + kLookupRange - 0x1000);

namespace detail {
template <size_t N> struct UIntOfSize;
template <> struct UIntOfSize<1> { using type = uint8_t; };
template <> struct UIntOfSize<2> { using type = uint16_t; };
template <> struct UIntOfSize<4> { using type = uint32_t; };
template <> struct UIntOfSize<8> { using type = uint64_t; };
}  // namespace detail

// Reverses the byte order of a value of 1, 2, 4 or 8 bytes (floats, enums and
// typed guest pointers included).
template <class T>
  requires std::is_trivially_copyable_v<T>
constexpr T ByteSwap(T value) {
  using Raw = typename detail::UIntOfSize<sizeof(T)>::type;
  return std::bit_cast<T>(std::byteswap(std::bit_cast<Raw>(value)));
}

// A big-endian value as it lies in guest memory. Guest records are structs of
// these, with the natural alignment of the value type.
template <class T>
  requires std::is_trivially_copyable_v<T>
class be {
  using Raw = typename detail::UIntOfSize<sizeof(T)>::type;

 public:
  using value_type = T;

  be() = default;
  constexpr be(T value) : raw_(std::byteswap(std::bit_cast<Raw>(value))) {}

  constexpr T value() const { return std::bit_cast<T>(std::byteswap(raw_)); }
  constexpr operator T() const { return value(); }
  constexpr be& operator=(T value) {
    raw_ = std::byteswap(std::bit_cast<Raw>(value));
    return *this;
  }
  // The bytes as they lie in guest memory, read as a host integer.
  constexpr Raw raw() const { return raw_; }

  template <class U>
    requires std::is_arithmetic_v<T>
  be& operator+=(U v) { return *this = static_cast<T>(value() + v); }
  template <class U>
    requires std::is_arithmetic_v<T>
  be& operator-=(U v) { return *this = static_cast<T>(value() - v); }
  template <class U>
    requires std::is_integral_v<T>
  be& operator|=(U v) { return *this = static_cast<T>(value() | v); }
  template <class U>
    requires std::is_integral_v<T>
  be& operator&=(U v) { return *this = static_cast<T>(value() & v); }

 private:
  Raw raw_;
};

// A typed guest address. It is a plain 32-bit value on the host side; inside
// guest records it is stored as be<Ptr<T>>. Arithmetic steps by sizeof(T),
// which for a guest record is its guest size.
template <class T>
struct Ptr {
  u32 address = 0;

  constexpr Ptr() = default;
  constexpr explicit Ptr(u32 a) : address(a) {}
  constexpr Ptr(std::nullptr_t) {}

  constexpr explicit operator bool() const { return address != 0; }
  friend constexpr bool operator==(Ptr, Ptr) = default;

  constexpr Ptr operator+(s32 n) const
    requires(!std::is_void_v<T>)
  {
    return Ptr(address + static_cast<u32>(n) * static_cast<u32>(sizeof(T)));
  }
  constexpr Ptr operator-(s32 n) const
    requires(!std::is_void_v<T>)
  {
    return *this + (-n);
  }
  template <class U>
  constexpr Ptr<U> Cast() const {
    return Ptr<U>(address);
  }
  // The address `offset` bytes further, as a pointer to U.
  template <class U = u8>
  constexpr Ptr<U> Offset(s32 offset) const {
    return Ptr<U>(address + static_cast<u32>(offset));
  }
};
static_assert(sizeof(Ptr<int>) == 4);
static_assert(sizeof(be<Ptr<int>>) == 4);

}  // namespace corvale::guest

// Fix a guest record's size and field offsets at compile time, one line each:
//   GUEST_SIZE(Foo, 0x10);
//   GUEST_OFFSET(Foo, count, 0x4);
#define GUEST_SIZE(type, size)                                                  \
  static_assert(sizeof(type) == (size), #type " has the wrong guest size");     \
  static_assert(std::is_trivially_copyable_v<type>, #type " must be a plain record")
#define GUEST_OFFSET(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "::" #field " is at the wrong offset")
