/*
 * Checks guest vector operations, bit for bit, against expected words for memory access, permutes,
 * float arithmetic, integer arithmetic and D3D unpacks. Operands are built in guest element order
 * or given as raw host lanes, run through an operation, and read back as words, halfwords or
 * bytes. Tests on the fixture share ctx: they set vscr_nj, the rounding mode or vscr_sat before a
 * case, and then look at fpscr, vscr_sat or cr6 afterwards. Order matters there, since the float
 * mode carries over from one operation to the next and the saturation flag is sticky. Several
 * tests compare two forms of a step with each other, or with the host instruction run under the
 * same control image.
 */
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cmath>
#include <limits>
#include <random>

#include "guest/kit/tests/float_fixture.h"

namespace corvale::guest {
namespace {

// The positive quiet NaN with an empty payload. It differs from the NaN the host makes for an
// invalid operation, which has the sign bit set and appears in the tables below as 0xFFC00000, so
// the two must not be swapped in an expectation.
constexpr u32 kQuietNaN = 0x7FC00000;
constexpr u32 kMinusInfinity = 0xFF800000;
constexpr u32 kPlusInfinity = 0x7F800000;

using VectorTest = FloatTest;

// Guest bytes first, first + 1, .. at a fresh 16-byte-aligned address.
u32 PutCountingBytes(testing::GuestEnvironment& env, u32 size, u8 first = 0) {
  const u32 address = env.Alloc(size);
  for (u32 i = 0; i < size; ++i) env.g().Write<u8>(address + i, static_cast<u8>(first + i));
  return address;
}

// Puts guest byte i at the host lane HostByteLane names for it, so guest byte 0 lands in host byte
// 15. It goes through a plain byte array and memcpy, not LoadVector, which keeps the expectation
// independent of the load under test. Elements left out of a braced list are zero.
Vec128 BytesInGuestOrder(const std::array<u8, 16>& bytes) {
  u8 host[16];
  for (unsigned i = 0; i < 16; ++i) host[HostByteLane(i)] = bytes[i];
  Vec128 v;
  std::memcpy(&v, host, 16);
  return v;
}

// The reversal is one of lanes, not of the bytes inside a lane: element 0 goes to host halfword 7
// with its value unchanged. Going through BytesInGuestOrder instead would need each halfword split
// high byte first.
Vec128 HalfwordsInGuestOrder(const std::array<u16, 8>& halves) {
  u16 host[8];
  for (unsigned i = 0; i < 8; ++i) host[HostHalfwordLane(i)] = halves[i];
  Vec128 v;
  std::memcpy(&v, host, 16);
  return v;
}

// The cast makes the sequence wrap modulo 256, so a start such as 4080 narrowed to a byte gives
// 0xF0 to 0xFF.
std::array<u8, 16> Counting(u8 first) {
  std::array<u8, 16> out{};
  for (unsigned i = 0; i < 16; ++i) out[i] = static_cast<u8>(first + i);
  return out;
}

// ---- Element order, loads and stores ----------------------------------------

TEST_F(VectorTest, WholeVectorLoadsAndStoresKeepGuestElementOrder) {
  // The source bytes are 0 to 15, so an element's expected value spells out the guest offsets it
  // came from: word 1 is 0x04050607. A lane or byte swap in the wrong place shows up directly in
  // the failing value.
  const u32 source = PutCountingBytes(env, 16);
  const Vec128 v = LoadVector(base, source + 7);  // the low four bits are ignored
  EXPECT_EQ(GuestBytes(v), Counting(0));
  EXPECT_EQ(GuestHalfwords(v), (std::array<u16, 8>{0x0001, 0x0203, 0x0405, 0x0607, 0x0809, 0x0A0B, 0x0C0D, 0x0E0F}));
  EXPECT_EQ(GuestWords(v), (std::array<u32, 4>{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}));

  // In the register slot, host lane 3 is guest element 0 and host byte 0 is
  // guest byte 15.
  WriteVr(ctx.v[5], v);
  // These read the raw register slot, not the guest view. Code that indexes ctx.v directly depends
  // on this reversed layout, for instance guest halfword 0 in u16[7].
  EXPECT_EQ(ctx.v[5].u32[3], 0x00010203u);
  EXPECT_EQ(ctx.v[5].u32[0], 0x0C0D0E0Fu);
  EXPECT_EQ(ctx.v[5].u8[0], 0x0F);
  EXPECT_EQ(ctx.v[5].u16[7], 0x0001);

  const u32 target = env.Alloc(16);
  // The store address is off by 15 on purpose: the low four bits are dropped, so the bytes land at
  // target to target + 15. The raw memcmp then shows that the reversal on load and the one on
  // store cancel out.
  StoreVector(base, target + 15, ReadVr(ctx.v[5]));
  EXPECT_EQ(std::memcmp(base + target, base + source, 16), 0);
}

// The low two bits of the address are ignored and the next two choose both the element and the
// word it goes to. Offset 9 gives slot 8, so element 2, 0x99AABBCC, is written at bytes 8 to 11,
// and the 0xEE fill shows that the other three words are left alone.
TEST_F(VectorTest, StoreWordElementWritesTheElementTheAddressNames) {
  const Vec128 v = WordsInGuestOrder(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
  const u32 words[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  const u32 block = env.Alloc(16);
  for (u32 offset : {0u, 4u, 9u, 14u}) {
    std::memset(base + block, 0xEE, 16);
    StoreVectorWordElement(base, block + offset, v);
    const u32 slot = offset & ~3u;
    for (u32 i = 0; i < 16; i += 4) {
      EXPECT_EQ(g.Read<u32>(block + i), i == slot ? words[slot / 4] : 0xEEEEEEEEu) << "EA offset " << offset;
    }
  }
}

// For s = 3 the left load gives 0x43 to 0x4F followed by three zeros, and the right load gives
// thirteen zeros followed by 0x50, 0x51, 0x52. The zeros are what let a plain or join the halves.
// At s = 0 the left load is the whole block and the right load is all zero.
TEST_F(VectorTest, LoadLeftAndRightTakeTheBytesOnEitherSideOfTheAddress) {
  const u32 block = PutCountingBytes(env, 32, 0x40);  // 0x40.. then 0x50..
  for (u32 s = 0; s < 16; ++s) {
    SCOPED_TRACE(::testing::Message() << "EA & 15 = " << s);
    std::array<u8, 16> left{}, right{};
    for (u32 i = 0; i + s < 16; ++i) left[i] = static_cast<u8>(0x40 + s + i);
    for (u32 i = 0; i < s; ++i) right[16 - s + i] = static_cast<u8>(0x50 + i);
    EXPECT_EQ(GuestBytes(LoadVectorLeft(base, block + s)), left);
    EXPECT_EQ(GuestBytes(LoadVectorRight(base, block + 16 + s)), right);
    // The unaligned-load idiom: lvlx at EA, lvrx at EA + 16, or'd.
    const Vec128 joined = _mm_or_si128(LoadVectorLeft(base, block + s), LoadVectorRight(base, block + s + 16));
    // The joined vector runs on across the block border: for s = 3 it is 0x43 to 0x52, the sixteen
    // bytes that start at the unaligned address.
    EXPECT_EQ(GuestBytes(joined), Counting(static_cast<u8>(0x40 + s)));
  }
}

// When the address is already aligned, the second half of the idiom names the block after the
// data. That block may be unmapped, so the right load must not touch memory when EA & 15 is zero.
// Here such a read would fault instead of passing unnoticed.
TEST(VectorMemory, UnalignedLoadIdiomReadsNothingPastTheLastBlock) {
  // Two host pages, the second inaccessible; guest address 0x10000 is the
  // first page.
  const size_t page = 4096;
#if defined(_WIN32)
  void* map = ::VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(map, nullptr);
  u8* first = static_cast<u8*>(map);
  DWORD previous = 0;
  // The second page is made inaccessible rather than left unallocated, so that nothing else in the
  // process can be mapped there and make a stray read succeed.
  ASSERT_TRUE(::VirtualProtect(first + page, page, PAGE_NOACCESS, &previous));
#else
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  u8* first = static_cast<u8*>(map);
  // mprotect wants an address aligned to the host's page size, so the 4096 above has to be a
  // multiple of that size or this assertion stops the test.
  ASSERT_EQ(mprotect(first + page, page, PROT_NONE), 0);
#endif
  for (size_t i = 0; i < page; ++i) first[i] = static_cast<u8>(i);
  // The loads add a guest address to a base pointer. Moving the base back by 0x10000 makes guest
  // address 0x10000 fall on the first mapped byte, and last_block, 0x10000 + 4080, on the last
  // sixteen bytes before the barrier.
  u8* fake_base = first - 0x10000;
  const u32 last_block = 0x10000 + page - 16;

  // The right load's address, last_block + 16, is the first byte of the inaccessible page with its
  // low four bits zero. It has to yield zeros without a read, which leaves the left load's block
  // as the result.
  const Vec128 joined =
      _mm_or_si128(LoadVectorLeft(fake_base, last_block), LoadVectorRight(fake_base, last_block + 16));
  EXPECT_EQ(GuestBytes(joined), Counting(static_cast<u8>(page - 16)));
  // lvlx with EA & 15 = 13: three bytes, then zeros.
  std::array<u8, 16> three{};
  // Byte i of the page holds i modulo 256, so the last three bytes, at 4093 to 4095, read 0xFD,
  // 0xFE and 0xFF. The other thirteen elements stay zero even though sixteen bytes from this
  // address would run into the barrier.
  three[0] = static_cast<u8>(page - 3);
  three[1] = static_cast<u8>(page - 2);
  three[2] = static_cast<u8>(page - 1);
  EXPECT_EQ(GuestBytes(LoadVectorLeft(fake_base, last_block + 13)), three);
  EXPECT_EQ(GuestBytes(LoadVectorRight(fake_base, last_block + 16)), (std::array<u8, 16>{}));
#if defined(_WIN32)
  ::VirtualFree(map, 0, MEM_RELEASE);
#else
  munmap(map, 2 * page);
#endif
}

// The vector is stored into the middle block of three, with 0xEE on both sides to catch a byte
// written too far. For s = 5 the left store writes bytes 21 to 31 of the area with 0xA0 to 0xAA,
// and the right store writes bytes 16 to 20 with 0xAB to 0xAF.
TEST_F(VectorTest, StoreLeftAndRightWriteOnlyTheirBytes) {
  const Vec128 v = BytesInGuestOrder(Counting(0xA0));
  const u32 area = env.Alloc(48);
  for (u32 s = 0; s < 16; ++s) {
    SCOPED_TRACE(::testing::Message() << "EA & 15 = " << s);
    const u32 ea = area + 16 + s;
    std::memset(base + area, 0xEE, 48);
    StoreVectorLeft(base, ea, v);
    for (u32 a = area; a < area + 48; ++a) {
      const bool written = a >= ea && a < area + 32;
      EXPECT_EQ(g.Read<u8>(a), written ? 0xA0 + (a - ea) : 0xEE) << "stvlx byte " << a - area;
    }
    std::memset(base + area, 0xEE, 48);
    StoreVectorRight(base, ea, v);
    for (u32 a = area; a < area + 48; ++a) {
      // For s = 0 this range is empty: an aligned right store writes nothing, just as an aligned
      // right load reads nothing.
      const bool written = a >= area + 16 && a < ea;
      EXPECT_EQ(g.Read<u8>(a), written ? 0xA0 + 16 - s + (a - area - 16) : 0xEE) << "stvrx byte " << a - area;
    }
    // The unaligned-store idiom: stvlx at EA, stvrx at EA + 16.
    std::memset(base + area, 0xEE, 48);
    // The pair covers the sixteen bytes from ea without a gap or an overlap: the left store goes
    // up to the block border and the right store, 16 further on, fills in from the border up to ea
    // + 16. The area is refilled first so that bytes from the single stores cannot hide a miss.
    StoreVectorLeft(base, ea, v);
    StoreVectorRight(base, ea + 16, v);
    for (u32 a = area; a < area + 48; ++a) {
      const bool written = a >= ea && a < ea + 16;
      EXPECT_EQ(g.Read<u8>(a), written ? 0xA0 + (a - ea) : 0xEE) << "idiom byte " << a - area;
    }
  }
}

// ---- Permutes ----------------------------------------------------------------

TEST_F(VectorTest, PermuteTakesItsControlFromTitleData) {
  // A permute control as the title holds it, read from title data.
  const u32 control_address = 0x82001230;
  // Several control bytes have bits above the low five set, and those must be ignored: 0xE5 picks
  // byte 5 of a, and 0x3C becomes 0x1C, byte 12 of b, whose value is 0x8C. An implementation that
  // passed the raw byte to a host shuffle would treat the top bit as a request for zero.
  const u8 control[16] = {0x10, 0x0F, 0x00, 0x1F, 0xE5, 0x17, 0x08, 0x3C,
                          0x01, 0x11, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14};
  for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(control_address + i, control[i]);
  const Vec128 c = LoadVector(base, control_address);
  const Vec128 a = LoadVector(base, PutCountingBytes(env, 16, 0x00));
  const Vec128 b = LoadVector(base, PutCountingBytes(env, 16, 0x80));

  std::array<u8, 16> expected{};
  for (unsigned i = 0; i < 16; ++i) {
    // Five bits index the 32 bytes of a followed by b. The sources hold 0x00 onward and 0x80
    // onward, so a result byte names both its source and its position.
    const unsigned pick = control[i] & 0x1F;
    expected[i] = static_cast<u8>(pick < 16 ? pick : 0x80 + pick - 16);
  }
  EXPECT_EQ(expected[0], 0x80) << "0x10 picks byte 0 of b";
  EXPECT_EQ(expected[1], 0x0F) << "0x0F picks byte 15 of a";
  EXPECT_EQ(GuestBytes(VectorPermute(a, b, c)), expected);

  // The same register twice.
  for (unsigned i = 0; i < 16; ++i) expected[i] = static_cast<u8>(control[i] & 0x0F);
  // With a in both places, bit 4 of the control no longer matters, so 0x1F and 0x0F both pick byte
  // 15.
  EXPECT_EQ(GuestBytes(VectorPermute(a, a, c)), expected);
}

// The control depends on the address alone; no memory is read for it. For s = 3 it is 3 to 18, so
// the permute takes bytes 3 to 15 of the first block and 0 to 2 of the second. At s = 0 it is 0 to
// 15 and the second block adds nothing.
TEST_F(VectorTest, ShiftLeftControlAndPermuteLoadUnalignedVectors) {
  const u32 block = PutCountingBytes(env, 32, 0x20);
  for (u32 s = 0; s < 16; ++s) {
    const Vec128 control = LoadShiftLeftControl(block + s);
    EXPECT_EQ(GuestBytes(control), Counting(static_cast<u8>(s))) << "lvsl " << s;
    const Vec128 v = VectorPermute(LoadVector(base, block), LoadVector(base, block + 16), control);
    EXPECT_EQ(GuestBytes(v), Counting(static_cast<u8>(0x20 + s))) << "EA & 15 = " << s;
  }
}

TEST(VectorPermutes, ElementIndexedOperationsUseTheGuestNumbering) {
  const Vec128 a = BytesInGuestOrder(Counting(0x00));
  const Vec128 b = BytesInGuestOrder(Counting(0x10));

  // vsldoi: guest bytes sh .. sh + 15 of a || b.
  EXPECT_EQ(GuestBytes(VectorShiftLeftDoubleByOctet<0>(a, b)), Counting(0x00));
  EXPECT_EQ(GuestBytes(VectorShiftLeftDoubleByOctet<4>(a, b)), Counting(0x04));
  EXPECT_EQ(GuestBytes(VectorShiftLeftDoubleByOctet<15>(a, b)), Counting(0x0F));
  // Guest order is host order reversed, so a guest left shift by sh bytes is a host right shift of
  // the pair by 16 - sh, here 12 for sh = 4. The operands keep their places because a is the high
  // half for the host too.
  EXPECT_EQ(GuestBytes(VectorShiftLeftDoubleByOctet<4>(a, b)), GuestBytes(_mm_alignr_epi8(a, b, 12)));

  // Splats of guest element 0 copy host lane 3 (words), 7 (halfwords), 15 (bytes).
  EXPECT_EQ(GuestWords(VectorSplatWord<0>(a)), (std::array<u32, 4>{0x00010203, 0x00010203, 0x00010203, 0x00010203}));
  // The host immediate 0xFF names lane 3 four times, and lane 3 is guest word 0. A splat of guest
  // element n therefore needs host lane 3 - n.
  EXPECT_EQ(GuestWords(VectorSplatWord<0>(a)), GuestWords(_mm_shuffle_epi32(a, 0xFF)));
  EXPECT_EQ(GuestWords(VectorSplatWord<3>(a)), (std::array<u32, 4>{0x0C0D0E0F, 0x0C0D0E0F, 0x0C0D0E0F, 0x0C0D0E0F}));
  EXPECT_EQ(GuestHalfwords(VectorSplatHalfword<1>(a)),
            (std::array<u16, 8>{0x0203, 0x0203, 0x0203, 0x0203, 0x0203, 0x0203, 0x0203, 0x0203}));
  std::array<u8, 16> fives;
  fives.fill(0x05);
  EXPECT_EQ(GuestBytes(VectorSplatByte<5>(a)), fives);

  // Merges interleave guest elements of a and b.
  const Vec128 wa = WordsInGuestOrder(0xA0, 0xA1, 0xA2, 0xA3);
  const Vec128 wb = WordsInGuestOrder(0xB0, 0xB1, 0xB2, 0xB3);
  // The high merge takes elements 0 and 1 of both sources and the low merge takes 2 and 3. High
  // and low are guest terms: elements 0 and 1 are in the upper half of the host register as well,
  // but in reversed lane order, so a's element has to come first in the guest view.
  EXPECT_EQ(GuestWords(VectorMergeHighWord(wa, wb)), (std::array<u32, 4>{0xA0, 0xB0, 0xA1, 0xB1}));
  EXPECT_EQ(GuestWords(VectorMergeLowWord(wa, wb)), (std::array<u32, 4>{0xA2, 0xB2, 0xA3, 0xB3}));
  EXPECT_EQ(GuestHalfwords(VectorMergeHighHalfword(a, b)),
            (std::array<u16, 8>{0x0001, 0x1011, 0x0203, 0x1213, 0x0405, 0x1415, 0x0607, 0x1617}));
  EXPECT_EQ(GuestBytes(VectorMergeLowByte(a, b)),
            (std::array<u8, 16>{8, 0x18, 9, 0x19, 10, 0x1A, 11, 0x1B, 12, 0x1C, 13, 0x1D, 14, 0x1E, 15, 0x1F}));

  // Unpacks sign-extend the left or right half.
  const Vec128 h = HalfwordsInGuestOrder({0xFFFF, 2, 0x8000, 4, 5, 0xFFFE, 7, 8});
  // Sign extension is what separates 0x8000, which becomes 0xFFFF8000, from 2, which stays 2. In
  // the byte cases below, the half that must not be read is filled with 9, so picking the wrong
  // half cannot pass.
  EXPECT_EQ(GuestWords(VectorUnpackHighSignedHalfword(h)), (std::array<u32, 4>{0xFFFFFFFF, 2, 0xFFFF8000, 4}));
  EXPECT_EQ(GuestWords(VectorUnpackLowSignedHalfword(h)), (std::array<u32, 4>{5, 0xFFFFFFFE, 7, 8}));
  EXPECT_EQ(GuestHalfwords(
                VectorUnpackHighSignedByte(BytesInGuestOrder({0x80, 1, 0xFF, 3, 4, 5, 6, 7, 9, 9, 9, 9, 9, 9, 9, 9}))),
            (std::array<u16, 8>{0xFF80, 1, 0xFFFF, 3, 4, 5, 6, 7}));
  EXPECT_EQ(GuestHalfwords(
                VectorUnpackLowSignedByte(BytesInGuestOrder({9, 9, 9, 9, 9, 9, 9, 9, 0x80, 1, 0xFF, 3, 4, 5, 6, 7}))),
            (std::array<u16, 8>{0xFF80, 1, 0xFFFF, 3, 4, 5, 6, 7}));

  // Modulo packs: a's elements first.
  EXPECT_EQ(GuestHalfwords(VectorPackWordModulo(WordsInGuestOrder(0x10001, 0x20002, 0x30003, 0x40004),
                                                WordsInGuestOrder(0x50005, 0x60006, 0x70007, 0x80008))),
            (std::array<u16, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A modulo pack keeps the low half of each element and drops the rest without saturating:
  // halfword 0x0203 gives byte 3, as word 0x10001 gave halfword 1 above. The source bytes count
  // up, so the result is the odd ones.
  EXPECT_EQ(GuestBytes(VectorPackHalfwordModulo(a, b)),
            (std::array<u8, 16>{1, 3, 5, 7, 9, 11, 13, 15, 0x11, 0x13, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x1F}));
}

TEST(VectorPermutes, WordPermuteAndRotateInsertImmediates) {
  const Vec128 v = WordsInGuestOrder(0xA0, 0xA1, 0xA2, 0xA3);
  const Vec128 d = WordsInGuestOrder(0xD0, 0xD1, 0xD2, 0xD3);
  // Element i takes the element named by bits (7 - 2i, 6 - 2i) of the immediate.
  EXPECT_EQ(GuestWords(VectorPermuteWordImmediate<0x1B>(v)), (std::array<u32, 4>{0xA0, 0xA1, 0xA2, 0xA3}));
  // 0xE4 is 11 10 01 00 in pairs of bits, read from the top for element 0, so it selects elements
  // 3, 2, 1, 0. The host's shuffle reads its pairs from the bottom, where 0xE4 is the identity; in
  // guest numbering the identity is 0x1B.
  EXPECT_EQ(GuestWords(VectorPermuteWordImmediate<0xE4>(v)), (std::array<u32, 4>{0xA3, 0xA2, 0xA1, 0xA0}));
  EXPECT_EQ(GuestWords(VectorPermuteWordImmediate<0x4E>(v)), (std::array<u32, 4>{0xA1, 0xA0, 0xA3, 0xA2}));
  // Mask bit 8 is element 0; rotation moves elements toward element 0.
  EXPECT_EQ(GuestWords(VectorRotateLeftImmediateMaskInsert<0x8, 0>(d, v)),
            (std::array<u32, 4>{0xA0, 0xD1, 0xD2, 0xD3}));
  // With the full mask nothing of d is left, so this shows the rotation by itself: one step moves
  // element 1 into place 0 and element 0 round to place 3. In the next case the rotation by 2
  // gives A2 A3 A0 A1, and mask 0101 inserts places 1 and 3.
  EXPECT_EQ(GuestWords(VectorRotateLeftImmediateMaskInsert<0xF, 1>(d, v)),
            (std::array<u32, 4>{0xA1, 0xA2, 0xA3, 0xA0}));
  EXPECT_EQ(GuestWords(VectorRotateLeftImmediateMaskInsert<0x5, 2>(d, v)),
            (std::array<u32, 4>{0xD0, 0xA3, 0xD2, 0xA1}));
  EXPECT_EQ(GuestWords(VectorRotateLeftImmediateMaskInsert<0x1, 3>(d, v)),
            (std::array<u32, 4>{0xD0, 0xD1, 0xD2, 0xA2}));
}

// ---- Floating-point arithmetic -----------------------------------------------

TEST_F(VectorTest, DenormalsFollowTheNonJavaFlag) {
  // One row runs the same input with denormals kept and then flushed. The input 0x00400000 is
  // 2^-127: kept, its reciprocal is 2^127, or 0x7F000000; flushed, it is a zero and the reciprocal
  // is infinite. The sign survives flushing, so the negative input gives minus infinity.
  struct Case {
    const char* name;
    Vec128 (*op)(PPCContext&, Vec128);
    u32 input;
    u32 kept;     // vscr_nj zero
    u32 flushed;  // vscr_nj nonzero
  };
  const Case cases[] = {
      {"vaddfp", [](PPCContext& c, Vec128 x) { return VectorAddFloat(c, x, x); }, 0x00010000, 0x00020000, 0},
      {"vmulfp128", [](PPCContext& c, Vec128 x) { return VectorMultiplyFloat(c, x, SplatFloat(0.5f)); }, 0x00800000,
       0x00400000, 0},
      {"vrefp", VectorReciprocalEstimate, 0x00400000, 0x7F000000, kPlusInfinity},
      {"vrefp negative", VectorReciprocalEstimate, 0x80400000, 0xFF000000, kMinusInfinity},
      {"vrefp overflowing", VectorReciprocalEstimate, 0x00200000, kPlusInfinity, kPlusInfinity},
      {"vlogefp smallest", VectorLog2Estimate, 0x00000001, Bits(-149.0f), kMinusInfinity},
      {"vlogefp 2^-127", VectorLog2Estimate, 0x00400000, Bits(-127.0f), kMinusInfinity},
      {"vlogefp negative", VectorLog2Estimate, 0x80000001, kQuietNaN, kMinusInfinity},
      {"vexptefp -149", VectorExp2Estimate, Bits(-149.0f), 0x00000001, 0},
  };
  for (const Case& c : cases) {
    for (u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", vscr_nj " << int{nj});
      ctx.vscr_nj = nj;
      // The mode is not reset between cases, so an operation meets whatever the previous one left
      // and has to switch in both directions by itself. The logarithm of 0x80000001 shows the
      // difference well: kept, it is a negative number and gives NaN; flushed, it is minus zero
      // and gives minus infinity.
      const Vec128 r = c.op(ctx, SplatBits(c.input));
      EXPECT_EQ(WordElement(r, 0), nj ? c.flushed : c.kept);
      EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, nj ? kDenormalFlushBits : 0u);
      // ctx.fpscr is the context's copy of the host control bits. The mode switches consult and
      // update it, so if the two drift apart, later operations would run in a mode the context
      // does not record.
      EXPECT_EQ(ControlBits(), ctx.fpscr);
    }
  }
}

TEST_F(VectorTest, MultiplyAddRoundsTheProductFirst) {
  // x * x is 1 + 2^-11 + 2^-24. Singles just above 1 are 2^-23 apart, so the last term is a tie,
  // which rounds to the even 1 + 2^-11, exactly y. Rounding the product first therefore leaves 0
  // after y is subtracted.
  const float x = 1.0f + 0x1p-12f;  // x * x needs more than single precision
  const float y = 1.0f + 0x1p-11f;
  EXPECT_EQ(FloatElement(VectorMultiplyAddFloat(ctx, SplatFloat(x), SplatFloat(x), SplatFloat(-y)), 0), 0.0f);
  // A fused step keeps the exact product, so the 2^-24 that the vector form loses is left over.
  // The two forms must not be exchanged, even though they look like the same arithmetic.
  EXPECT_EQ(MultiplyAddSingle(x, x, -y), 0x1p-24) << "the scalar form is fused";
  // -(a * c - b): the rounded product equals b, and the zero is negated.
  EXPECT_EQ(WordElement(VectorNegativeMultiplySubtractFloat(ctx, SplatFloat(x), SplatFloat(x), SplatFloat(y)), 0),
            0x80000000u);
  // -(2 * 3 - 1) is -5. The case above pins the sign of a zero result: the negation is applied to
  // the finished difference, so b - a * c, which would give plus zero there, is no substitute.
  EXPECT_EQ(
      FloatElement(VectorNegativeMultiplySubtractFloat(ctx, SplatFloat(2.0f), SplatFloat(3.0f), SplatFloat(1.0f)), 0),
      -5.0f);
}

TEST_F(VectorTest, DotProducts) {
  // Products (1, 2^-24, 2^-24, 2^-24) summed as (e3 + e2) + (e1 + e0):
  // 2^-23 + 1, where a running sum from e0 would stay at 1.
  const Vec128 a = FloatsInGuestOrder(1.0f, 0x1p-24f, 0x1p-24f, 0x1p-24f);
  const Vec128 ones = SplatFloat(1.0f);
  // e3 + e2 is exactly 2^-23, while e1 + e0 is 1 + 2^-24, a tie that rounds back to 1. Their sum
  // is the next single after 1, so the expected word depends on the pairing and not just on the
  // values.
  const float sum4 = 1.0f + 0x1p-23f;
  EXPECT_EQ(GuestWords(VectorDotProduct4(ctx, a, ones)),
            (std::array<u32, 4>{Bits(sum4), Bits(sum4), Bits(sum4), Bits(sum4)}));
  // vmsum3fp128 ignores element 3, even a NaN there, and fills all four.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1 * 4 + 2 * 5 + 3 * 6 is 32. The NaN in element 3 of both operands would spoil the sum if that
  // lane were multiplied and then merely masked too late.
  const Vec128 p = FloatsInGuestOrder(1.0f, 2.0f, 3.0f, nan);
  const Vec128 q = FloatsInGuestOrder(4.0f, 5.0f, 6.0f, nan);
  EXPECT_EQ(GuestWords(VectorDotProduct3(ctx, p, q)),
            (std::array<u32, 4>{Bits(32.0f), Bits(32.0f), Bits(32.0f), Bits(32.0f)}));
}

// The dot products are the host's dot product instruction done step by step:
// the same bits for every input (NaNs, infinities, denormals, cancellations)
// under every rounding mode, flushing or not. Some processors' instruction
// sums each result lane in an order of its own, so that where two products
// are NaNs its lanes may hold different ones of them; on such a processor a
// NaN sum is the instruction's NaN of one of its lanes (the sums' other bits
// do not hang on the order: each step's addition is commutative).
::testing::AssertionResult SameBitsAsTheInstruction(const std::array<u32, 4>& steps,
                                                    const std::array<u32, 4>& instruction) {
  // Equal bits are the normal way to pass. What follows is a narrow exception for NaN sums, kept
  // apart so that it cannot excuse a wrong number.
  if (steps == instruction) return ::testing::AssertionSuccess();
  // An exponent of all ones with a nonzero fraction. Infinity has a zero fraction and is excluded,
  // so a mismatch between an infinity and a NaN still fails.
  const auto nan = [](u32 w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x007FFFFFu) != 0; };
  // The exception needs evidence that the processor really orders its lanes apart: its four lanes
  // must not all agree. Where they do agree, the steps have to match them exactly, NaN payload
  // included.
  const bool lanes_apart = instruction[0] != instruction[1] || instruction[0] != instruction[2] ||
                           instruction[0] != instruction[3];
  // All four lanes of the instruction must be NaN, the steps must give one value in all of their
  // lanes, and that value must be one of the instruction's four. A step result with mixed lanes,
  // or a NaN the instruction never gave, is refused.
  const bool one_of_its_nans =
      lanes_apart && nan(instruction[0]) && nan(instruction[1]) && nan(instruction[2]) && nan(instruction[3]) &&
      steps[0] == steps[1] && steps[0] == steps[2] && steps[0] == steps[3] &&
      (steps[0] == instruction[0] || steps[0] == instruction[1] || steps[0] == instruction[2] ||
       steps[0] == instruction[3]);
  if (one_of_its_nans) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << "steps " << steps[0] << " " << steps[1] << " " << steps[2] << " "
                                       << steps[3] << ", instruction " << instruction[0] << " " << instruction[1]
                                       << " " << instruction[2] << " " << instruction[3];
}

TEST_F(VectorTest, DotProductsGiveTheHostInstructionsBits) {
  // The seed is fixed so that a failing input comes up again on the next run of the same build.
  std::mt19937 random(7);
  const u32 special[] = {0,          0x80000000u, kPlusInfinity, kMinusInfinity, kQuietNaN,  0xFFC00001u,
                         0x7F800001u, 0x00000001u, 0x807FFFFFu,   0x00800000u,    0x3F800000u, 0x7F7FFFFFu};
  const auto pick = [&]() -> u32 {
    switch (random() % 4) {
      case 0: return special[random() % std::size(special)];
      // Sign and fraction are random and the exponent field is 40 to 99, so magnitudes run from
      // 2^-87 to just under 2^-27. Their products fall on both sides of 2^-126, where uniformly
      // random words would seldom land.
      case 1: return (random() & 0x807FFFFFu) | ((random() % 60 + 40) << 23);  // products near the denormal range
      default: return static_cast<u32>(random());
    }
  };
  for (const u8 nj : {u8{0}, u8{1}}) {
    for (const u32 rn : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj} << ", rounding " << rn);
      ctx.vscr_nj = nj;
      SetRounding(rn);
      // The host instruction below runs under whatever the control register holds. The vector mode
      // must be in force before the loop, after vscr_nj and the rounding mode are set, or the
      // instruction would be measured under a different mode from the steps.
      EnterVectorFloatMode(ctx);
      for (int n = 0; n < 20000; ++n) {
        const Vec128 a = WordsInGuestOrder(pick(), pick(), pick(), pick());
        Vec128 b = WordsInGuestOrder(pick(), pick(), pick(), pick());
        // Every third time b is a with the signs of elements 1 and 3 flipped, so the products are
        // squares of alternating sign. Their sums lose leading bits, which is where a different
        // order of additions would show.
        if (n % 3 == 0) b = _mm_xor_si128(a, WordsInGuestOrder(0, 0x80000000u, 0, 0x80000000u));  // cancellation
        const __m128 x = _mm_castsi128_ps(Opaque(a)), y = _mm_castsi128_ps(Opaque(b));
        // The mask's high four bits choose the host lanes to multiply and its low four the lanes
        // to write. 0xEF leaves out host lane 0, which is guest element 3, and writes the sum to
        // all four lanes.
        ASSERT_TRUE(SameBitsAsTheInstruction(GuestWords(VectorDotProduct3(ctx, a, b)),
                                             GuestWords(_mm_castps_si128(_mm_dp_ps(x, y, 0xEF)))))
            << std::hex << GuestWords(a)[0] << " " << GuestWords(b)[0];
        ASSERT_TRUE(SameBitsAsTheInstruction(GuestWords(VectorDotProduct4(ctx, a, b)),
                                             GuestWords(_mm_castps_si128(_mm_dp_ps(x, y, 0xFF)))));
      }
    }
  }
}

// A stretch of vector work enters the vector mode when it is made, from the
// scalar mode; its operations then give the checked forms' bits, denormals
// flushed or kept by vscr_nj, operands in their order.
TEST_F(VectorTest, AStretchOfVectorWorkEntersTheVectorModeOnce) {
  using Op = Vec128 (*)(const VectorFloatStretch&, Vec128, Vec128);
  // checked is the form that enters the vector mode on its own at every call; op is the same step
  // on a stretch, which relies on the mode set when the stretch was made. Both must give the same
  // words.
  struct Case {
    const char* name;
    Op op;
    Vec128 (*checked)(PPCContext&, Vec128, Vec128);
    Vec128 a, b;
    u32 kept, flushed;  // guest element 0 of the result
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vec128 tiny = SplatBits(0x00010000), smallest_normal = SplatBits(0x00800000), half = SplatBits(0x00400000);
  // Products (1 * 2^-126, 1 * -2^-126, 1 * tiny) summed as (e2 + (e1 + e0)): the tiny term alone survives.
  const Vec128 ones = FloatsInGuestOrder(1.0f, 1.0f, 1.0f, nan);
  // Element by element the products are the tiny value, 2^-126 and -2^-126. Kept, the two large
  // ones cancel and the tiny one, 0x00010000, is left. Flushed, the tiny operand counts as zero
  // and the sum is 0. Element 3 is NaN in both operands, so reading it would show.
  const Vec128 terms = WordsInGuestOrder(0x00010000, 0x00800000, 0x80800000, Bits(nan));
  const Case cases[] = {
      {"add", [](const VectorFloatStretch& s, Vec128 a, Vec128 b) { return s.Add(a, b); }, VectorAddFloat, tiny, tiny,
       0x00020000, 0},
      {"subtract", [](const VectorFloatStretch& s, Vec128 a, Vec128 b) { return s.Subtract(a, b); },
       VectorSubtractFloat, smallest_normal, half, 0x00400000, 0x00800000},
      {"multiply", [](const VectorFloatStretch& s, Vec128 a, Vec128 b) { return s.Multiply(a, b); },
       VectorMultiplyFloat, smallest_normal, SplatFloat(0.5f), 0x00400000, 0},
      {"dot product of three", [](const VectorFloatStretch& s, Vec128 a, Vec128 b) { return s.DotProduct3(a, b); },
       VectorDotProduct3, ones, terms, 0x00010000, 0},
  };
  for (const Case& c : cases) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", vscr_nj " << int{nj});
      ctx.vscr_nj = nj;
      // The case begins in the scalar mode so that the switch seen afterwards can be credited to
      // making the stretch, not to the previous case.
      EnterScalarFloatMode(ctx);
      const VectorFloatStretch stretch(ctx);
      EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, nj ? kDenormalFlushBits : 0u);
      EXPECT_EQ(ControlBits(), ctx.fpscr);
      const Vec128 r = c.op(stretch, c.a, c.b);
      // In the subtraction 0x00800000 - 0x00400000, keeping denormals gives 0x00400000. Flushing
      // takes the second operand as zero, so the answer is the first operand unchanged, a normal
      // number that is nevertheless different.
      EXPECT_EQ(WordElement(r, 0), nj ? c.flushed : c.kept);
      // Leaving the vector mode again forces the checked form to make its own switch. Without this
      // it could pass by inheriting the stretch's mode.
      EnterScalarFloatMode(ctx);
      EXPECT_EQ(GuestWords(r), GuestWords(c.checked(ctx, c.a, c.b)));
    }
  }
}

// A scalar step between stretches of vector work runs in the vector mode
// with the scalar mode's bits: a denormal operand or a result at or below the
// least normal magnitude makes it again in the scalar mode; normal values
// leave the mode as it was.
TEST_F(VectorTest, ScalarStepsInTheVectorModeGiveTheScalarModesBits) {
  // switches tells whether the step has to leave a flushing mode. It is true even in rows where
  // flushing would give the right sum, such as 1 + -1: a zero or a least normal result might stand
  // for a flushed or rounded denormal, and the result alone cannot tell.
  struct Case {
    const char* name;
    u32 a, b, sum;  // bit patterns: a + b rounded to single
    bool switches;  // when the vector mode flushes
  };
  const Case cases[] = {
      {"normal values", Bits(1.5f), Bits(2.25f), Bits(3.75f), false},
      {"a denormal operand", 0x00400000, 0x00800000, 0x00C00000, true},
      {"a denormal result", 0x00C00000, 0x80800000, 0x00400000, true},
      {"a negative denormal result", 0x80C00000, 0x00800000, 0x80400000, true},
      {"the least normal as an operand, a normal result", 0x00800000, Bits(1.0f), Bits(1.0f), false},
      {"normal operands, the least normal as the result", 0x01000000, 0x80800000, 0x00800000, true},
      {"normal operands, a result just above the least normal", 0x01000001, 0x80800001, 0x00800001, false},
      {"the least normal as the result", 0x00FFFFFF, 0x807FFFFF, 0x00800000, true},
      {"an exact zero", Bits(1.0f), Bits(-1.0f), 0, true},
  };
  const auto add = [](float x, float y) { return static_cast<float>(AddSingle(x, y)); };
  for (const Case& c : cases) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", vscr_nj " << int{nj});
      ctx.vscr_nj = nj;
      EnterVectorFloatMode(ctx);
      // The sum must equal the scalar mode's in every row. Take 0x00C00000 + 0x80800000: under
      // flushing the result is zero, which is suspect, so the addition is made again with
      // denormals kept and gives 0x00400000.
      const float r = ScalarStep(ctx, add, FloatFromBits(c.a), FloatFromBits(c.b));
      EXPECT_EQ(Bits(r), c.sum);
      // With vscr_nj zero the vector mode does not flush, so the bits are clear whatever the
      // operands. With it set, they stay set just for rows that need no second run.
      const bool flushing = nj != 0 && !c.switches;
      EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, flushing ? kDenormalFlushBits : 0u);
      EXPECT_EQ(ControlBits(), ctx.fpscr);
      // Two results at once: either one suspect makes both again.
      EnterVectorFloatMode(ctx);
      // The vector mode is entered again first because the previous step may have left it. The
      // step here returns an array, and the sum in it must come out with the scalar mode's bits
      // even though it is computed together with a difference.
      const auto both = ScalarStep(
          ctx, [](float x, float y) { return std::array<float, 2>{x + y, x - y}; }, FloatFromBits(c.a), FloatFromBits(c.b));
      EXPECT_EQ(Bits(both[0]), c.sum);
    }
  }
  // A comparison: +0 against a negative denormal is greater in the scalar
  // mode, not where the denormal is taken as -0; normal operands compare
  // where they are.
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    ctx.vscr_nj = nj;
    EnterVectorFloatMode(ctx);
    float zero = Opaque(0.0f), tiny = FloatFromBits(0x80400000), one = Opaque(1.0f);
    // A zero is not a denormal: comparing 0 with 1 gives the same answer in either mode, so the
    // switch must not happen and the flush bits stay as vscr_nj set them.
    EnterScalarModeToCompare(ctx, zero, one);
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, nj ? kDenormalFlushBits : 0u);
    EXPECT_FALSE(zero > one);
    EnterScalarModeToCompare(ctx, zero, tiny);
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u);
    // 0x80400000 is a negative denormal, so plus zero is greater. Flushing would turn it into
    // minus zero, which compares equal to plus zero, and the answer would be false.
    EXPECT_TRUE(zero > tiny);
  }
}

// Vector work in the scalar mode gives the vector mode's bits: a denormal
// operand lane, or a rounded step (the product of a multiply-add, a partial
// sum of a dot product) that is a denormal or the least normal magnitude,
// makes the work again in the vector mode; otherwise it is made once and the
// control register is not written. Where the vector mode keeps denormals
// (vscr_nj zero) the work is made once in the mode in force.
TEST_F(VectorTest, VectorWorkInTheScalarModeGivesTheVectorModesBits) {
  // The operations stand for the kinds of rounded step that can hide a denormal: a final result,
  // the product inside a multiply-add, the partial sums of a dot product, and a quotient.
  enum Op { kAdd, kSubtract, kMultiply, kMultiplyAdd, kDot, kReciprocal };
  // flushed and kept are the expected bits with and without flushing, and again tells whether the
  // first run in the scalar mode must be thrown away. A row can need a second run although both
  // answers agree, as with the least normal as the result.
  struct Case {
    const char* name;
    Op op;
    u32 a, c, b;               // host lane 1 of each operand (lane 0 too, but for the dot product)
    u32 flushed, kept;         // the result's lane 1 with vscr_nj one and zero
    bool again;                // made again in the vector mode
  };
  const Case cases[] = {
      {"normal values", kAdd, Bits(1.5f), 0, Bits(2.25f), Bits(3.75f), Bits(3.75f), false},
      {"a denormal operand", kAdd, 0x00400000, 0, 0x00800000, 0x00800000, 0x00C00000, true},
      {"a denormal result", kAdd, 0x00C00000, 0, 0x80800000, 0x00000000, 0x00400000, true},
      {"a negative denormal result", kAdd, 0x80C00000, 0, 0x00800000, 0x80000000, 0x80400000, true},
      {"the least normal as the result", kAdd, 0x01000000, 0, 0x80800000, 0x00800000, 0x00800000, true},
      {"a result just above the least normal", kAdd, 0x01000001, 0, 0x80800001, 0x00800001, 0x00800001, false},
      {"an exact zero", kAdd, Bits(1.0f), 0, Bits(-1.0f), 0x00000000, 0x00000000, false},
      {"a difference", kSubtract, Bits(1.0f), 0, Bits(0.25f), Bits(0.75f), Bits(0.75f), false},
      {"a denormal difference", kSubtract, 0x00C00000, 0, 0x00800000, 0x00000000, 0x00400000, true},
      // 2^-100 * 2^-30.
      {"a denormal product", kMultiply, 0x0D800000, 0, 0x30800000, 0x00000000, 0x00080000, true},
      // 2^-125 * 0.25 + 2^-125: normal operands, a denormal product.
      {"a denormal product, a normal sum", kMultiplyAdd, 0x01000000, Bits(0.25f), 0x01000000, 0x01000000, 0x01200000, true},
      {"normal product and sum", kMultiplyAdd, Bits(3.0f), Bits(0.5f), Bits(0.25f), Bits(1.75f), Bits(1.75f), false},
      // 2^-128 + 2^-126 + 0: the first product is a denormal.
      {"a denormal product in a dot product", kDot, 0x1F800000, 0x20000000, 0, 0x00800000, 0x00A00000, true},
      {"a normal dot product", kDot, Bits(2.0f), Bits(3.0f), 0, Bits(13.0f), Bits(13.0f), false},
      // 1 / 2^127 is 2^-127.
      {"a denormal reciprocal", kReciprocal, 0x7F000000, 0, 0, 0x00000000, 0x00400000, true},
      {"a normal reciprocal", kReciprocal, Bits(4.0f), 0, 0, Bits(0.25f), Bits(0.25f), false},
  };
  for (const Case& c : cases) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", vscr_nj " << int{nj});
      ctx.vscr_nj = nj;
      const Vec128 a = _mm_set1_epi32(static_cast<int>(c.a)), cv = _mm_set1_epi32(static_cast<int>(c.c)),
                   b = _mm_set1_epi32(static_cast<int>(c.b));
      int made = 0;
      // The work is generic over the steps it is given, because VectorWork may run it with a
      // different steps object the second time. It therefore has to be repeatable: reading its
      // inputs afresh and changing nothing but the counter made.
      const auto work = [&](auto& steps) {
        ++made;
        switch (c.op) {
          case kAdd: return steps.Add(steps.Input(a), steps.Input(b));
          case kSubtract: return steps.Subtract(steps.Input(a), steps.Input(b));
          case kMultiply: return steps.Multiply(steps.Input(a), steps.Input(b));
          // Row "a denormal product, a normal sum": 2^-125 * 0.25 is 2^-127, a denormal. Kept, it
          // adds 0x00200000 units to 0x01000000. Flushed, it vanishes and the sum is 0x01000000.
          // Both sums are normal, so looking at the result alone would miss it.
          case kMultiplyAdd: return steps.MultiplyAdd(steps.Input(a), steps.Input(cv), steps.Input(b));
          // Host lanes 1 and 2: a * a and c * c; lane 3 is zero.
          case kDot: {
            // A three-element product reads host lanes 1 to 3, which are guest elements 2, 1 and
            // 0. With a = 2^-64 and c = 2^-63 the squares are 2^-128 and 2^-126: their sum is
            // 0x00A00000 with the first kept and 0x00800000 with it flushed.
            const Vec128 x = steps.Input(_mm_setr_epi32(0, static_cast<int>(c.a), static_cast<int>(c.c), 0));
            return steps.DotProduct3(x, x);
          }
          case kReciprocal: return steps.ReciprocalEstimate(steps.Input(a));
        }
        // The listed operations all return inside the switch. This gives the lambda a value on the
        // remaining path, of the same type as the others, so that the return type can be deduced.
        return a;
      };
      EnterScalarFloatMode(ctx);
      const Vec128 r = VectorWork(ctx, work);
      // Without vscr_nj the vector mode keeps denormals, as the scalar mode does, so there is
      // nothing to repeat. The count made and the flush bits afterwards follow from this one
      // condition.
      const bool again = nj != 0 && c.again;
      EXPECT_EQ(static_cast<u32>(_mm_extract_epi32(r, 1)), nj != 0 ? c.flushed : c.kept);
      EXPECT_EQ(made, again ? 2 : 1);
      // After a second run the register stays in the vector mode; it is not put back. After a
      // single run it is still in the scalar mode, which saves a write of the control register.
      EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, again ? kDenormalFlushBits : 0u);
      EXPECT_EQ(ControlBits(), ctx.fpscr);
      // Begun in the vector mode: made there, once.
      EnterVectorFloatMode(ctx);
      // The counter is reset because the same lambda is used again. In the vector mode the first
      // run already has the right bits, so even a row that needs a second run from the scalar mode
      // is made once.
      made = 0;
      const Vec128 in_vector_mode = VectorWork(ctx, work);
      EXPECT_EQ(static_cast<u32>(_mm_extract_epi32(in_vector_mode, 1)), nj != 0 ? c.flushed : c.kept);
      EXPECT_EQ(made, 1);
      EnterScalarFloatMode(ctx);
    }
  }
  // The dot product's own steps: a denormal product whose pair sum is
  // normal, and a denormal pair sum of normal products; flushing drops the
  // 2^-130 from a sum of 2^-120.
  struct Dot {
    // These operands differ lane by lane, which the table above cannot express. In both cases the
    // final sum is a normal number, so the check has to look at the steps inside the dot product.
    const char* name;
    u32 x[3], y[3];  // host lanes 1-3
  };
  const Dot dots[] = {
      // 0 + (2^-130 + 2^-120).
      {"a denormal product", {0, 0x1F000000, 0x21800000}, {0, 0x1F000000, 0x21800000}},
      // 2^-120 + (2^-125 (1 + 2^-5) - 2^-125).
      {"a denormal pair sum", {0x21800000, 0x20840000, 0x20800000}, {0x21800000, 0x20000000, 0xA0000000}},
  };
  for (const Dot& d : dots) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << "dot product, " << d.name << ", vscr_nj " << int{nj});
      ctx.vscr_nj = nj;
      // Fills host lanes 1 to 3 and leaves lane 0 zero. Lane 0 is guest element 3, which the
      // three-element product ignores.
      const auto lanes = [](const u32 (&v)[3]) {
        return _mm_setr_epi32(0, static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
      };
      EnterScalarFloatMode(ctx);
      const Vec128 r = VectorWork(ctx, [&](auto& steps) { return steps.DotProduct3(steps.Input(lanes(d.x)), steps.Input(lanes(d.y))); });
      // 2^-120 is 0x03800000, and 2^-130 is 2^-10 of it, which adds 0x2000 to the fraction. In the
      // second case the pair is 2^-125 (1 + 2^-5) - 2^-125, again 2^-130, so both cases share the
      // expected words.
      EXPECT_EQ(static_cast<u32>(_mm_extract_epi32(r, 1)), nj != 0 ? 0x03800000u : 0x03802000u);
      EnterScalarFloatMode(ctx);
    }
  }
}

// Comparisons of whole vectors' lanes switch for a denormal lane in any of
// them, and only then.
TEST_F(VectorTest, LaneComparisonsEnterTheScalarModeOnlyForADenormalLane) {
  // Flushing has to be on for the vector mode to differ from the scalar one. With vscr_nj zero the
  // flush bits would be clear from the start and a needless or missing switch would not show.
  ctx.vscr_nj = 1;
  struct Case {
    const char* name;
    u32 lane;  // lane 2 of the second vector; the rest are normal or zero
    bool switches;
  };
  const Case cases[] = {{"normal", Bits(0.5f), false},     {"zero", 0, false},
                        {"least normal", 0x00800000, false}, {"denormal", 0x007FFFFF, true},
                        {"negative denormal", 0x80000001, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entered anew for each case, since a case with a denormal lane leaves the scalar mode behind.
    EnterVectorFloatMode(ctx);
    Vec128 a = _mm_setr_epi32(static_cast<int>(Bits(1.0f)), 0, static_cast<int>(Bits(-2.0f)), 0);
    // The lane under test is in the second vector and surrounded by zeros and normal values in
    // both. One denormal lane must be enough, and a zero, whose exponent field is also empty, must
    // not be mistaken for one.
    Vec128 b = _mm_setr_epi32(0, static_cast<int>(Bits(3.0f)), static_cast<int>(c.lane), 0);
    EnterScalarModeToCompareLanes(ctx, a, b);
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, c.switches ? 0u : kDenormalFlushBits);
    EXPECT_EQ(ControlBits(), ctx.fpscr);
  }
}

// FPR values (widened singles and doubles) narrow with the scalar mode's bits
// in the vector mode, which is left only for a magnitude below the least
// normal single.
TEST_F(VectorTest, NarrowingEntersTheScalarModeOnlyBelowTheLeastNormal) {
  ctx.vscr_nj = 1;
  // The test is on the double before rounding. 0x1.fffffffp-127 rounds up to the least normal
  // single but is itself smaller, so it switches, while exactly 2^-126 gives the same bits without
  // a switch. Zeros of either sign do not switch.
  struct Case {
    const char* name;
    double value;
    u32 bits;
    bool switches;
  };
  const Case cases[] = {{"normal", 0.5, Bits(0.5f), false},
                        {"zero", 0.0, 0, false},
                        {"negative zero", -0.0, 0x80000000, false},
                        {"least normal", 0x1p-126, 0x00800000, false},
                        {"largest denormal", 0x1.fffffcp-127, 0x007FFFFF, true},
                        {"negative least denormal", -0x1p-149, 0x80000001, true},
                        {"a double that rounds to the least normal", 0x1.fffffffp-127, 0x00800000, true},
                        {"a double below every denormal", 0x1p-200, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnterVectorFloatMode(ctx);
    // Two values are narrowed together and only the first varies. The 1.5 beside it must come out
    // right whether or not the pair was narrowed in the scalar mode.
    const auto [single, other] = NarrowToSingles(ctx, c.value, 1.5);
    EXPECT_EQ(Bits(single), c.bits);
    EXPECT_EQ(Bits(other), Bits(1.5f));
    EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, c.switches ? 0u : kDenormalFlushBits);
    EXPECT_EQ(ControlBits(), ctx.fpscr);
  }
  EnterScalarFloatMode(ctx);
}

// The vector steps that leave the control register as it is give the bits of
// the host's own operations under the vector mode's image: every step
// against the host instruction run under that image, for operands that meet
// denormals, the least normal magnitude, zeros, infinities and NaNs, under
// every rounding mode, with vscr_nj either way and the register in either
// mode. The register is loaded only for a step with a lane that flushing
// could change (a status flag set beforehand survives every other step).
TEST_F(VectorTest, FlushingStepsGiveTheHostsFlushingBitsInEitherMode) {
  std::mt19937 random(11);
  const u32 special[] = {0,          0x80000000u, kPlusInfinity, kMinusInfinity, kQuietNaN,   0xFFC00001u,
                         0x00000001u, 0x807FFFFFu, 0x00400000u,   0x00800000u,    0x80800001u, 0x3F800000u,
                         0x7F7FFFFFu, 0x7F000000u, 0x00FFFFFFu};
  // Of five draws, one takes a listed special value, one an exponent field of 40 to 99, whose
  // products fall near the denormals, and one a field of 0 to 3, whose sums and differences do.
  // The remaining two are plain random words.
  const auto pick = [&]() -> u32 {
    switch (random() % 5) {
      case 0: return special[random() % std::size(special)];
      case 1: return (random() & 0x807FFFFFu) | ((random() % 60 + 40) << 23);  // products near the denormals
      case 2: return (random() & 0x807FFFFFu) | ((random() % 4) << 23);        // sums near the least normal
      default: return static_cast<u32>(random());
    }
  };
  const auto vector = [&] { return WordsInGuestOrder(pick(), pick(), pick(), pick()); };
  // The host's instruction (operands in the order the guest gives them),
  // under `image` for the step alone.
  const auto host = [](u32 image, auto op) {
    // The previous register value, status flags included, is restored afterwards. This matters
    // because a flag planted in the register is used below to detect a load by the steps, and the
    // reference run must not disturb it.
    const u32 before = _mm_getcsr();
    _mm_setcsr(image);
    const Vec128 r = op();
    _mm_setcsr(before);
    return r;
  };
  // Each instruction's operands in the guest's order: x is the first source.
  enum Instruction { kAdd, kSubtract, kMultiply, kDivide, kDot3, kDot4 };
  // The instructions are written out so that the first source is the destination operand. For two
  // NaNs the host returns that operand's, and a compiler is free to swap the operands of a
  // commutative intrinsic, which would change the expected payload.
  const auto instruction = [](Instruction i, Vec128 x, Vec128 y) {
    __m128 p = _mm_castsi128_ps(x);
    const __m128 q = _mm_castsi128_ps(y);
    switch (i) {
      case kAdd: asm volatile("addps %1, %0" : "+x"(p) : "x"(q)); break;
      case kSubtract: asm volatile("subps %1, %0" : "+x"(p) : "x"(q)); break;
      case kMultiply: asm volatile("mulps %1, %0" : "+x"(p) : "x"(q)); break;
      case kDivide: asm volatile("divps %1, %0" : "+x"(p) : "x"(q)); break;
      case kDot3: asm volatile("dpps $0xEF, %1, %0" : "+x"(p) : "x"(q)); break;
      case kDot4: asm volatile("dpps $0xFF, %1, %0" : "+x"(p) : "x"(q)); break;
    }
    return _mm_castps_si128(p);
  };
  const auto add = [&](Vec128 x, Vec128 y) { return instruction(kAdd, x, y); };
  const auto mul = [&](Vec128 x, Vec128 y) { return instruction(kMultiply, x, y); };
  // The divide-by-zero status flag is sticky: arithmetic can set it but never clears it. Writing
  // the context's image to the register, which does not have it, clears it, so a missing flag
  // means that the register was loaded.
  constexpr u32 kDivideByZeroFlag = 0x4;
  for (const u8 nj : {u8{0}, u8{1}}) {
    for (const u32 rn : {0u, 1u, 2u, 3u}) {
      for (const bool flushing : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj} << ", rounding " << rn << ", register "
                                          << (flushing ? "flushing" : "in the scalar mode"));
        ctx.vscr_nj = nj;
        SetRounding(rn);
        // The flush bits are forced on here whatever vscr_nj says. With the loops this gives all
        // four pairings of the mode wanted and the mode in force, including a flushing register
        // where denormals should be kept.
        if (flushing) SetDenormalFlushMode(&ctx.fpscr, 1);
        const u32 image = ctx.fpscr;
        // The image the vector mode would use: the rounding and other bits as they are, with the
        // flush bits replaced by what vscr_nj asks for. The host instructions run under this, the
        // steps under image.
        const u32 vector_mode = (image & ~kDenormalFlushBits) | (nj ? kDenormalFlushBits : 0);
        const FlushingVectorSteps steps(ctx);
        bool loaded = false;
        for (int n = 0; n < 2000; ++n) {
          const Vec128 a = vector(), b = vector(), c = vector();
          // The flag is planted again on every pass, since a step that loaded the register on the
          // previous pass will have wiped it.
          _mm_setcsr(image | kDivideByZeroFlag);
          const auto same = [&](const char* what, Vec128 got, Vec128 expected) {
            ASSERT_EQ(GuestWords(got), GuestWords(expected))
                << what << " of " << std::hex << GuestWords(a)[0] << " " << GuestWords(b)[0] << " " << GuestWords(c)[0];
          };
          // The steps run under the register as it stands and correct the lanes that matter, while
          // the reference runs with the vector mode really in force. Equal words mean that a
          // caller cannot tell which of the two was used.
          same("add", steps.Add(a, b), host(vector_mode, [&] { return add(a, b); }));
          same("subtract", steps.Subtract(a, b), host(vector_mode, [&] { return instruction(kSubtract, a, b); }));
          same("multiply", steps.Multiply(a, b), host(vector_mode, [&] { return mul(a, b); }));
          same("multiply-add", steps.MultiplyAdd(a, c, b), host(vector_mode, [&] { return add(mul(a, c), b); }));
          // The instruction's own lanes may differ in a NaN (see SameBitsAsTheInstruction).
          const auto same_sum = [&](const char* what, Vec128 got, Vec128 expected) {
            ASSERT_TRUE(SameBitsAsTheInstruction(GuestWords(got), GuestWords(expected)))
                << what << " of " << std::hex << GuestWords(a)[0] << " " << GuestWords(b)[0];
          };
          same_sum("dot product of three", steps.DotProduct3(a, b),
                   host(vector_mode, [&] { return instruction(kDot3, a, b); }));
          same_sum("dot product of four", steps.DotProduct4(a, b),
                   host(vector_mode, [&] { return instruction(kDot4, a, b); }));
          same("reciprocal", steps.ReciprocalEstimate(a),
               host(vector_mode, [&] { return instruction(kDivide, SplatFloat(1.0f), a); }));
          // Whatever a step loaded for itself must be gone by now: rounding and flush bits are
          // back at the image. The comparison holds with the planted flag still set, so the status
          // flags do not count in it.
          ASSERT_EQ(ControlBits(), image);
          // Gathered over the whole run, since a single pass proves little: its operands may need
          // no load, and a division by zero in the reciprocal can raise the flag again after a
          // load has cleared it.
          loaded = loaded || (_mm_getcsr() & kDivideByZeroFlag) == 0;
        }
        EXPECT_EQ(ctx.fpscr, image) << "the context's image is left alone";
        // Flushing register, or vscr_nj zero and the register not flushing:
        // the steps are the host's as they are.
        EXPECT_EQ(loaded, nj != 0 ? !flushing : flushing);
        // Normal operands and results, the least normal magnitude's next
        // one above among them: nothing is loaded.
        _mm_setcsr(image | kDivideByZeroFlag);
        // 1.5 * 2 + 0.25 is 3.25, far from the denormals. The addition after it, 0x00800001 plus
        // minus zero, is the closest normal value that still counts as harmless; one unit lower is
        // the least normal and is suspect.
        const Vec128 r = steps.MultiplyAdd(SplatFloat(1.5f), SplatFloat(2.0f), SplatFloat(0.25f));
        EXPECT_EQ(WordElement(r, 0), Bits(3.25f));
        EXPECT_EQ(WordElement(steps.Add(SplatBits(0x00800001u), SplatBits(0x80000000u)), 0), 0x00800001u);
        // The exception is a flushing register with denormals to be kept. There even these
        // harmless steps load the register, so the flag is gone; in the other three pairings it
        // survives.
        EXPECT_EQ(_mm_getcsr() & kDivideByZeroFlag, nj != 0 || !flushing ? kDivideByZeroFlag : 0u);
        EnterScalarFloatMode(ctx);
        // Writes the context's image once more, which removes the planted flag even if entering
        // the scalar mode found nothing to change. Otherwise it would leak into the next pairing.
        _mm_setcsr(ctx.fpscr);
      }
    }
  }
}

// Sums of products need no check where every operand lane is zero or at
// least 2^-51 in magnitude; a lane below that (a denormal, the least normal,
// 2^-52) refuses them, and with it a product whose vector mode's bits differ:
// 2^-70 * 2^-70 is the denormal 2^-140 kept, flushed to zero by the vector
// mode.
TEST_F(VectorTest, ProductSumsStayNormalOnlyForOperandsOfAtLeastTwoToTheMinus51) {
  // The bound follows from spacing. A product of two values of at least 2^-51 is at least 2^-102,
  // so as a single it is a multiple of 2^-125. Sums of such multiples are zero or at least 2^-125,
  // hence never denormal. With 2^-52 twice the spacing is 2^-127, and a cancellation could leave a
  // denormal.
  struct Case {
    const char* name;
    u32 lane;  // host lane 2 of the second operand; the rest are normal or zero
    bool normal;
  };
  const Case cases[] = {{"zero", 0, true},
                        {"minus zero", 0x80000000u, true},
                        {"2^-51", 0x26000000u, true},
                        {"minus 2^-51", 0xA6000000u, true},
                        {"infinity", kPlusInfinity, true},
                        {"NaN", kQuietNaN, true},
                        {"just below 2^-51", 0x25FFFFFFu, false},
                        {"minus 2^-52", 0xA5800000u, false},
                        {"the least normal", 0x00800000u, false},
                        {"a denormal", 0x00000001u, false},
                        {"a negative denormal", 0x807FFFFFu, false}};
  const Vec128 a = _mm_setr_epi32(static_cast<int>(Bits(1.0f)), 0, static_cast<int>(Bits(-2.0f)), static_cast<int>(Bits(3e30f)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec128 b = _mm_setr_epi32(static_cast<int>(Bits(0.5f)), static_cast<int>(Bits(7.0f)), static_cast<int>(c.lane), 0);
    EXPECT_EQ(ProductSumsStayNormal(a, b), c.normal);
    // Checked in both orders because a small lane in either operand has to refuse the pair. Zeros
    // pass, as their products are exact, and so do infinities and NaNs, which flushing does not
    // alter.
    EXPECT_EQ(ProductSumsStayNormal(b, a), c.normal);
  }
  const Vec128 tiny = SplatBits(0x1C800000);  // 2^-70
  EXPECT_FALSE(ProductSumsStayNormal(tiny, tiny));
  // 2^-70 squared is 2^-140, which is 2^9 units of the least denormal 2^-149, hence 0x200. The
  // unchecked steps keep it, which is just the difference the refusal above guards against.
  EXPECT_EQ(WordElement(UncheckedVectorSteps::Multiply(tiny, tiny), 0), 0x00000200u) << "2^-140, kept";
  ctx.vscr_nj = 1;
  EXPECT_EQ(WordElement(FlushingVectorSteps(ctx).Multiply(tiny, tiny), 0), 0u) << "flushed";
}

// Of two NaN operands a dot product gives the first one's NaN, as the host
// instruction does, checked or in a stretch.
TEST_F(VectorTest, ADotProductOfTwoNaNsGivesTheFirstOperandsNaN) {
  // The same payload fills every lane, so the answer depends on operand order and not on which
  // lane's NaN the sum happens to keep.
  const Vec128 a = SplatBits(0x7FC00001), b = SplatBits(0x7FC00002);
  const VectorFloatStretch stretch(ctx);
  EXPECT_EQ(WordElement(VectorDotProduct3(ctx, a, b), 0), 0x7FC00001u);
  EXPECT_EQ(WordElement(stretch.DotProduct3(a, b), 0), 0x7FC00001u);
}

// An add and a multiply give the first operand's NaN where both are NaN (as
// the guest's operations do, and the dot product), else the one NaN's,
// checked or in a stretch: payloads that differ in every lane tell the
// operands apart.
TEST_F(VectorTest, AnAddOrAMultiplyOfTwoNaNsGivesTheFirstOperandsNaN) {
  // Elements 0 and 1 carry the same two payloads with the operands exchanged, so a rule that
  // favoured the larger or smaller payload would fail one of them. Elements 2 and 3 have one NaN
  // each, in b and then in a, the last with its sign set.
  const Vec128 a = WordsInGuestOrder(0x7FC00001, 0x7FC00002, Bits(1.0f), 0xFFC00004);
  const Vec128 b = WordsInGuestOrder(0x7FC00002, 0x7FC00001, 0x7FC00003, Bits(1.0f));
  const std::array<u32, 4> result = {0x7FC00001, 0x7FC00002, 0x7FC00003, 0xFFC00004};
  const VectorFloatStretch stretch(ctx);
  EXPECT_EQ(GuestWords(VectorAddFloat(ctx, a, b)), result);
  EXPECT_EQ(GuestWords(stretch.Add(a, b)), result);
  EXPECT_EQ(GuestWords(VectorMultiplyFloat(ctx, a, b)), result);
  EXPECT_EQ(GuestWords(stretch.Multiply(a, b)), result);
}

// The multiply-add is the multiply a * c, then the add of b, each in its
// operands' order: of NaN operands a's is the result, then c's, then b's, and
// an invalid product (0 * infinity, the host's default NaN) comes before b's
// NaN. The negative multiply-subtract takes the same order and flips the
// sign. Payloads that differ in every operand tell them apart, in every form
// of the step.
TEST_F(VectorTest, AMultiplyAddTakesTheNaNOfAThenCThenB) {
  constexpr u32 kA = 0x7FC0000A, kC = 0x7FC0000C, kB = 0x7FC0000B;
  struct Case {
    const char* name;
    // Each array holds four separate trials, one per element. In the first case element 2 has NaNs
    // in c and b and gives c's; in the second case element 3 multiplies 0 by infinity, and the
    // default NaN 0xFFC00000 that this makes is the first operand of the add, ahead of b's.
    std::array<u32, 4> a, c, b, result;
  } cases[] = {
      {"two NaNs: a's before c's and b's, c's before b's",
       {kA, kA, Bits(1.0f), kA},
       {kC, Bits(1.0f), kC, kC},
       {Bits(1.0f), kB, kB, kB},
       {kA, kA, kC, kA}},
      {"one NaN in each place; an invalid product before b's NaN",
       {kA, Bits(2.0f), Bits(2.0f), 0},
       {Bits(3.0f), kC, Bits(3.0f), kPlusInfinity},
       {Bits(1.0f), Bits(1.0f), kB, kB},
       {kA, kC, kB, 0xFFC00000}},
  };
  const auto vector = [](const std::array<u32, 4>& w) { return WordsInGuestOrder(w[0], w[1], w[2], w[3]); };
  // The negative multiply-subtract's result: the sign of each NaN flipped.
  const auto negated = [](std::array<u32, 4> w) {
    // The negation flips the sign bit of the finished result, NaN or not, so a quiet 0x7FC0000A
    // becomes 0xFFC0000A with the payload untouched, and the default NaN loses its sign.
    for (u32& word : w) word ^= 0x80000000u;
    return w;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Vec128 a = vector(k.a), c = vector(k.c), b = vector(k.b);
    EXPECT_EQ(GuestWords(VectorMultiplyAddFloat(ctx, a, c, b)), k.result);
    EXPECT_EQ(GuestWords(VectorNegativeMultiplySubtractFloat(ctx, a, c, b)), negated(k.result));
    // The remaining two forms take no part in the checked path: one keeps the register as it is,
    // the other is made from ctx. They have to agree with the function above on operand order, or
    // the NaN would depend on which path a caller took.
    UnflushedVectorSteps unflushed;
    EXPECT_EQ(GuestWords(unflushed.MultiplyAdd(a, c, b)), k.result);
    VectorModeSteps vector_mode(ctx);
    EXPECT_EQ(GuestWords(vector_mode.MultiplyAdd(a, c, b)), k.result);
  }
}

TEST_F(VectorTest, ReciprocalsAreExactQuotients) {
  // Although the operations are called estimates, the expected words are fully rounded: 1/3 must
  // be 0x3EAAAAAB, which a host's approximate reciprocal need not reach. For 1/sqrt(2) the root is
  // rounded first and then the quotient, so the expectation is computed in the same two steps.
  struct Case {
    const char* name;
    Vec128 (*op)(PPCContext&, Vec128);
    float x;
    u32 result;
  };
  const Case cases[] = {
      {"vrefp +0", VectorReciprocalEstimate, 0.0f, kPlusInfinity},
      {"vrefp -0", VectorReciprocalEstimate, -0.0f, kMinusInfinity},
      {"vrefp 3", VectorReciprocalEstimate, 3.0f, 0x3EAAAAAB},
      {"vrsqrtefp 4", VectorReciprocalSquareRootEstimate, 4.0f, Bits(0.5f)},
      {"vrsqrtefp 2", VectorReciprocalSquareRootEstimate, 2.0f, Bits(1.0f / std::sqrt(Opaque(2.0f)))},
      {"vrsqrtefp +0", VectorReciprocalSquareRootEstimate, 0.0f, kPlusInfinity},
      {"vrsqrtefp -1", VectorReciprocalSquareRootEstimate, -1.0f, 0xFFC00000},
  };
  for (const Case& c : cases) EXPECT_EQ(WordElement(c.op(ctx, SplatFloat(c.x)), 2), c.result) << c.name;
}

TEST_F(VectorTest, MaximumAndMinimumAreTheHostOperations) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The host's maximum and minimum return the second operand when the comparison cannot decide. So
  // element 0 gives 1 and element 1 gives NaN, and of two zeros b's sign wins. Words are compared,
  // since as floats NaN would differ from itself and the zeros would be equal.
  const Vec128 a = FloatsInGuestOrder(nan, 1.0f, -0.0f, 0.0f);
  const Vec128 b = FloatsInGuestOrder(1.0f, nan, 0.0f, -0.0f);
  // NaN in either operand and a pair of zeros give b.
  EXPECT_EQ(GuestWords(VectorMaxFloat(ctx, a, b)), GuestWords(b));
  EXPECT_EQ(GuestWords(VectorMinFloat(ctx, a, b)), GuestWords(b));
  EXPECT_EQ(FloatElement(VectorMaxFloat(ctx, SplatFloat(-2.0f), SplatFloat(3.0f)), 0), 3.0f);
  EXPECT_EQ(FloatElement(VectorMinFloat(ctx, SplatFloat(-2.0f), SplatFloat(3.0f)), 0), -2.0f);
}

TEST_F(VectorTest, LogEstimate) {
  // Finite results of ordinary inputs are multiples of 1/128: log2(3) is about 1.58496 and is
  // expected as 203/128, or 1.5859375. Signalling NaNs come back quiet with their payload. The
  // rows with denormal inputs hold for vscr_nj zero; flushed, they would give minus infinity.
  struct Case {
    u32 input;
    u32 result;
  };
  const Case cases[] = {
      {Bits(1.0f), Bits(0.0f)},         {Bits(2.0f), Bits(1.0f)},
      {Bits(3.0f), Bits(1.5859375f)},   {Bits(10.0f), Bits(3.3203125f)},
      {Bits(0.75f), Bits(-0.4140625f)}, {0x00000000, kMinusInfinity},
      {0x80000000, kMinusInfinity},     {Bits(-1.0f), kQuietNaN},
      {kPlusInfinity, kPlusInfinity},   {0xFF800000, kQuietNaN},
      {0x7F800001, 0x7FC00001},         {0xFF800123, 0xFFC00123},  // a NaN keeps its sign and payload
      {0x7FC00000, 0x7FC00000},         {0x00000001, Bits(-149.0f)},
      {0x00400000, Bits(-127.0f)},      {0x807FFFFF, kQuietNaN},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The input in one element, ordinary values in the others.
    u32 words[4] = {Bits(4.0f), Bits(4.0f), Bits(4.0f), Bits(4.0f)};
    // The element under test moves with the case index, so special handling is tried in every lane
    // over the table.
    const unsigned element = i % 4;
    words[element] = c.input;
    const Vec128 r = VectorLog2Estimate(ctx, WordsInGuestOrder(words[0], words[1], words[2], words[3]));
    for (unsigned e = 0; e < 4; ++e) {
      // The other three lanes hold 4 and must give exactly 2. A fixup that replaced the whole
      // vector instead of the one special lane would fail here.
      EXPECT_EQ(WordElement(r, e), e == element ? c.result : Bits(2.0f))
          << std::hex << "input 0x" << c.input << " in element " << element << ", element " << e;
    }
  }
}

TEST(VectorLogFixup, ReplacesOnlyDenormalLanes) {
  const Vec128 source = WordsInGuestOrder(0x00000001, Bits(1.0f), 0x80000001, 0x00000000);
  // The estimate words are mere markers. Lanes 1 and 3 have a normal and a zero source and must
  // let their marker through; lanes 0 and 2 are replaced, the positive denormal by its logarithm
  // -149 and the negative one by NaN.
  const Vec128 estimate = WordsInGuestOrder(0x11111111, 0x22222222, 0x33333333, 0x44444444);
  EXPECT_EQ(GuestWords(VectorLogEstimateDenormalFixup(&source, &estimate)),
            (std::array<u32, 4>{Bits(-149.0f), 0x22222222, kQuietNaN, 0x44444444}));
}

TEST_F(VectorTest, ExpEstimate) {
  // The polynomial of the fraction, step by step in single precision.
  const auto c = [](unsigned i) { return FloatFromBits(kExpEstimateCoefficients[i]); };
  const float f = Opaque(0.5f);
  // The cases below compare bits, so this has to follow the same nesting from the innermost
  // coefficient outwards with every step rounded to single. A regrouped sum that is equal on paper
  // could differ in the last place.
  const float p_half = 1.0f + f * (c(0) + f * (c(1) + f * (c(2) + f * (c(3) + f * c(4)))));
  // A loose check that the coefficients do approximate 2^0.5. The exact cases cannot show that,
  // because they would agree on a wrong table as well.
  EXPECT_NEAR(p_half, std::sqrt(2.0f), 2e-3f);
  struct Case {
    float x;
    u32 result;
  };
  // The argument is split into its floor n and a fraction f in [0, 1), and the result is 2^n times
  // the polynomial of f. So 2.5 is 4 * p(0.5), and -0.5 has n = -1, not 0, giving half of p(0.5).
  // At 128 the result overflows to infinity; -140 still gives a denormal.
  const Case cases[] = {
      {0.0f, Bits(1.0f)},
      {1.0f, Bits(2.0f)},
      {-3.0f, Bits(0.125f)},
      {127.0f, Bits(0x1p127f)},
      {-126.0f, Bits(0x1p-126f)},
      {-140.0f, Bits(0x1p-140f)},
      {128.0f, kPlusInfinity},
      {1e30f, kPlusInfinity},
      {-1e30f, 0},
      {std::numeric_limits<float>::infinity(), kPlusInfinity},
      {-std::numeric_limits<float>::infinity(), 0},
      {FloatFromBits(0x7F800001), 0x7FC00001},
      {0.5f, Bits(p_half)},
      {2.5f, Bits(4.0f * p_half)},
      {-0.5f, Bits(0.5f * p_half)},  // n = -1, f = 0.5
  };
  for (const Case& k : cases)
    EXPECT_EQ(WordElement(VectorExp2Estimate(ctx, SplatFloat(k.x)), 1), k.result) << "x " << k.x;
}

TEST_F(VectorTest, RoundToIntegralIgnoresTheGuestMode) {
  // The inputs are mostly ties, where the modes part: 2.5 and 3.5 round to the even 2 and 4, and
  // -2.5 gives -2, -3 and -2.
  struct Case {
    float x;
    float nearest, floor, toward_zero;
  };
  const Case cases[] = {
      {2.5f, 2.0f, 2.0f, 2.0f},     {3.5f, 4.0f, 3.0f, 3.0f}, {-2.5f, -2.0f, -3.0f, -2.0f},
      {-0.5f, -0.0f, -1.0f, -0.0f}, {1.7f, 2.0f, 1.0f, 1.0f}, {-1.5f, -2.0f, -2.0f, -1.0f},
  };
  for (u32 rn = 0; rn < 4; ++rn) {
    SetRounding(rn);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "RN " << rn << " x " << c.x);
      // Compared as bits because -0.5 must round to minus zero, both to nearest and toward zero;
      // as floats, a plus zero would pass. The outer loop sets each guest rounding mode, and none
      // of them may change the three results.
      EXPECT_EQ(WordElement(VectorRoundToNearest(ctx, SplatFloat(c.x)), 0), Bits(c.nearest));
      EXPECT_EQ(WordElement(VectorRoundToMinusInfinity(ctx, SplatFloat(c.x)), 0), Bits(c.floor));
      EXPECT_EQ(WordElement(VectorRoundToZero(ctx, SplatFloat(c.x)), 0), Bits(c.toward_zero));
    }
  }
}

TEST_F(VectorTest, ConvertFromSignedFixedRoundsUnderTheGuestModeThenScales) {
  // 16777217 is 2^24 + 1, one bit too long for a single and halfway between two neighbours. To
  // nearest it goes to the even 16777216, and with rounding mode 2, upward, to 16777218.
  const Vec128 odd = SplatBits(16777217);
  EXPECT_EQ(FloatElement(VectorConvertFromSignedFixed(ctx, odd, 0), 0), 16777216.0f);
  SetRounding(2);
  EXPECT_EQ(FloatElement(VectorConvertFromSignedFixed(ctx, odd, 0), 0), 16777218.0f);
  // Rounding to nearest is put back before the scaled cases. Those divide by 2^scale after the
  // conversion: with scale 1, 3 gives 1.5 and 0x80000000, read as -2^31, gives -2^30.
  SetRounding(0);
  const Vec128 v = WordsInGuestOrder(3, 32768, 0xFFFFFFFF, 0x80000000);
  EXPECT_EQ(GuestWords(VectorConvertFromSignedFixed(ctx, v, 1)),
            (std::array<u32, 4>{Bits(1.5f), Bits(16384.0f), Bits(-0.5f), Bits(-0x1p30f)}));
  EXPECT_EQ(GuestWords(VectorConvertFromSignedFixed(ctx, v, 15)),
            (std::array<u32, 4>{Bits(3 * 0x1p-15f), Bits(1.0f), Bits(-0x1p-15f), Bits(-0x1p16f)}));
}

TEST_F(VectorTest, ConvertToFixedSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // saturates is kept apart from the result because the result cannot tell: -2^31 fits and gives
  // 0x80000000 without the flag, while -3e9 gives the same word with it. A NaN becomes zero and
  // does not set the flag. For the unsigned form -0.5 truncates to an in-range zero, but -1
  // saturates.
  struct Case {
    float x;
    u32 result;
    bool saturates;
  };
  const Case signed_cases[] = {
      {nan, 0, false},
      {3.0e9f, 0x7FFFFFFF, true},
      {0x1p31f, 0x7FFFFFFF, true},
      {2147483520.0f, 2147483520u, false},
      {-0x1p31f, 0x80000000, false},
      {-3.0e9f, 0x80000000, true},
      {inf, 0x7FFFFFFF, true},
      {-inf, 0x80000000, true},
      {1.9f, 1, false},
      {-1.9f, 0xFFFFFFFF, false},
  };
  const Case unsigned_cases[] = {
      {nan, 0, false},
      {-0.5f, 0, false},
      {-1.0f, 0, true},
      {-inf, 0, true},
      {0.9f, 0, false},
      {0x1p31f, 0x80000000, false},
      {3.0e9f, 3000000000u, false},
      {4294967040.0f, 4294967040u, false},
      {0x1p32f, 0xFFFFFFFF, true},
      {inf, 0xFFFFFFFF, true},
  };
  // Truncation whatever the rounding mode.
  for (u32 rn : {0u, 2u, 3u}) {
    // Mode 1 is left out since it rounds toward zero by itself. In the other three a conversion
    // that used the guest's mode would give 2 for 1.9 in at least one of them.
    SetRounding(rn);
    for (const Case& c : signed_cases) {
      // The flag is sticky, so without this reset every case after the first saturating one would
      // read 1.
      ctx.vscr_sat = 0;
      const Vec128 r = VectorConvertToSignedFixedSaturate(ctx, FloatsInGuestOrder(0.0f, c.x, 7.0f, 0.0f));
      EXPECT_EQ(GuestWords(r), (std::array<u32, 4>{0, c.result, 7, 0})) << "vctsxs " << c.x << " RN " << rn;
      EXPECT_EQ(ctx.vscr_sat, c.saturates ? 1 : 0) << "vctsxs " << c.x;
    }
    for (const Case& c : unsigned_cases) {
      ctx.vscr_sat = 0;
      const Vec128 r = VectorConvertToUnsignedFixedSaturate(ctx, FloatsInGuestOrder(0.0f, c.x, 7.0f, 0.0f));
      EXPECT_EQ(GuestWords(r), (std::array<u32, 4>{0, c.result, 7, 0})) << "vctuxs " << c.x << " RN " << rn;
      EXPECT_EQ(ctx.vscr_sat, c.saturates ? 1 : 0) << "vctuxs " << c.x;
    }
  }
  // A scale multiplies by 2^scale first.
  ctx.vscr_sat = 0;
  EXPECT_EQ(WordElement(VectorConvertToSignedFixedSaturate(ctx, SplatFloat(1.5f), 1), 0), 3u);
  EXPECT_EQ(WordElement(VectorConvertToSignedFixedSaturate(ctx, SplatFloat(1.0f), 31), 0), 0x7FFFFFFFu);
  EXPECT_EQ(ctx.vscr_sat, 1);
}

TEST_F(VectorTest, FloatComparesAndTheirRecord) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using Compare = Vec128 (*)(PPCContext&, Vec128, Vec128);
  // all and none are the two summary bits expected in cr6: all is 1 when every lane passed, none
  // is 1 when no lane did. A mixed mask leaves both 0. A lane with a NaN fails every one of these
  // comparisons, equality with itself included.
  struct Case {
    const char* name;
    Compare op;
    Vec128 a, b;
    std::array<u32, 4> mask;
    u8 all, none;
  };
  const Vec128 one_two = FloatsInGuestOrder(1, 2, 3, 4);
  const Case cases[] = {
      {"eq all", VectorCompareEqualFloat, one_two, one_two, {~0u, ~0u, ~0u, ~0u}, 1, 0},
      {"eq some", VectorCompareEqualFloat, one_two, FloatsInGuestOrder(1, 0, 3, 0), {~0u, 0, ~0u, 0}, 0, 0},
      {"eq NaN", VectorCompareEqualFloat, SplatFloat(nan), SplatFloat(nan), {0, 0, 0, 0}, 0, 1},
      {"ge", VectorCompareGreaterEqualFloat, one_two, FloatsInGuestOrder(1, 3, nan, -1), {~0u, 0, 0, ~0u}, 0, 0},
      {"gt none", VectorCompareGreaterThanFloat, one_two, one_two, {0, 0, 0, 0}, 0, 1},
      {"gt all", VectorCompareGreaterThanFloat, one_two, SplatFloat(0.5f), {~0u, ~0u, ~0u, ~0u}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with a value no comparison writes, so that a field the record forgot to set stands
    // out. gt and so must be written as 0, not left alone.
    ctx.cr6 = {9, 9, 9, 9};
    const Vec128 r = c.op(ctx, c.a, c.b);
    SetVectorCompareRecord(ctx, r);
    EXPECT_EQ(GuestWords(r), c.mask);
    EXPECT_EQ(ctx.cr6.lt, c.all);
    EXPECT_EQ(ctx.cr6.gt, 0);
    EXPECT_EQ(ctx.cr6.eq, c.none);
    EXPECT_EQ(ctx.cr6.so, 0);
  }
}

// Unsigned compares order values whose top bit is set above those whose top
// bit is clear, where a signed compare would not.
TEST(VectorInteger, UnsignedGreaterThanCompares) {
  // Element 0 compares 0x80000000 with 0x7FFFFFFF and passes; read as signed it would be the most
  // negative word and fail. Element 2 holds equal values, which must not count as greater.
  EXPECT_EQ(GuestWords(VectorCompareGreaterUnsignedWord(WordsInGuestOrder(0x80000000, 0, 5, 0xFFFFFFFF),
                                                        WordsInGuestOrder(0x7FFFFFFF, 0xFFFFFFFF, 5, 0xFFFFFFFE))),
            (std::array<u32, 4>{~0u, 0, 0, ~0u}));
  EXPECT_EQ(GuestHalfwords(VectorCompareGreaterUnsignedHalfword(
                HalfwordsInGuestOrder({0x8000, 0, 5, 0xFFFF, 1, 0x7FFF, 0x8001, 0}),
                HalfwordsInGuestOrder({0x7FFF, 0xFFFF, 5, 0xFFFE, 0, 0x8000, 0x8000, 0}))),
            (std::array<u16, 8>{0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0}));
  const Vec128 bytes = VectorCompareGreaterUnsignedByte(_mm_set1_epi8(static_cast<char>(0x80)), _mm_set1_epi8(0x7F));
  EXPECT_EQ(_mm_movemask_epi8(bytes), 0xFFFF);
  // 0 against 0xFF is false unsigned, but a signed compare would see 0 > -1 and set every lane.
  // This is the opposite error from the line before, where 0x80 read as -128 would have failed.
  EXPECT_EQ(_mm_movemask_epi8(VectorCompareGreaterUnsignedByte(_mm_set1_epi8(0), _mm_set1_epi8(-1))), 0);
}

// ---- Integer arithmetic ------------------------------------------------------

TEST_F(VectorTest, SaturatingArithmeticSetsTheStickyFlag) {
  using Op = Vec128 (*)(PPCContext&, Vec128, Vec128);
  // Each case splats a and b over elements of its width; `result` is the
  // element value.
  struct Case {
    const char* name;
    Op op;
    unsigned width;
    u32 a, b, result;
    bool saturates;
  };
  const Case cases[] = {
      {"vaddsbs", VectorAddSignedByteSaturate, 1, 0x7F, 0x01, 0x7F, true},
      {"vaddsbs low", VectorAddSignedByteSaturate, 1, 0x80, 0xFF, 0x80, true},
      {"vaddsbs fits", VectorAddSignedByteSaturate, 1, 0x64, 0x14, 0x78, false},
      {"vaddubs", VectorAddUnsignedByteSaturate, 1, 0xFA, 0x0A, 0xFF, true},
      {"vsubsbs", VectorSubtractSignedByteSaturate, 1, 0x80, 0x01, 0x80, true},
      {"vsububs", VectorSubtractUnsignedByteSaturate, 1, 0x05, 0x0A, 0x00, true},
      {"vsububs fits", VectorSubtractUnsignedByteSaturate, 1, 0x0A, 0x0A, 0x00, false},
      {"vaddshs", VectorAddSignedHalfwordSaturate, 2, 0x7FFF, 0x0001, 0x7FFF, true},
      {"vaddshs fits", VectorAddSignedHalfwordSaturate, 2, 0xFFFF, 0x0001, 0x0000, false},
      {"vadduhs", VectorAddUnsignedHalfwordSaturate, 2, 0xFFFF, 0x0001, 0xFFFF, true},
      {"vsubshs", VectorSubtractSignedHalfwordSaturate, 2, 0x8000, 0x0001, 0x8000, true},
      {"vsubuhs", VectorSubtractUnsignedHalfwordSaturate, 2, 0x0001, 0x0002, 0x0000, true},
      {"vaddsws", VectorAddSignedWordSaturate, 4, 0x7FFFFFFF, 1, 0x7FFFFFFF, true},
      {"vaddsws low", VectorAddSignedWordSaturate, 4, 0x80000000, 0xFFFFFFFF, 0x80000000, true},
      {"vaddsws fits", VectorAddSignedWordSaturate, 4, 5, static_cast<u32>(-7), static_cast<u32>(-2), false},
      {"vadduws", VectorAddUnsignedWordSaturate, 4, 0xFFFFFFFF, 1, 0xFFFFFFFF, true},
      {"vadduws fits", VectorAddUnsignedWordSaturate, 4, 0xFFFFFFFE, 1, 0xFFFFFFFF, false},
      {"vsubsws", VectorSubtractSignedWordSaturate, 4, 0x80000000, 1, 0x80000000, true},
      {"vsubsws high", VectorSubtractSignedWordSaturate, 4, 0, 0x80000000, 0x7FFFFFFF, true},
      {"vsubsws fits", VectorSubtractSignedWordSaturate, 4, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, false},
      {"vsubuws", VectorSubtractUnsignedWordSaturate, 4, 1, 2, 0, true},
      {"vsubuws fits", VectorSubtractUnsignedWordSaturate, 4, 2, 2, 0, false},
  };
  const auto splat = [](unsigned width, u32 value) {
    return width == 1   ? _mm_set1_epi8(static_cast<char>(value))
           : width == 2 ? _mm_set1_epi16(static_cast<short>(value))
                        : _mm_set1_epi32(static_cast<int>(value));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.vscr_sat = 0;
    const Vec128 r = c.op(ctx, splat(c.width, c.a), splat(c.width, c.b));
    EXPECT_EQ(GuestBytes(r), GuestBytes(splat(c.width, c.result)));
    EXPECT_EQ(ctx.vscr_sat, c.saturates ? 1 : 0);
    // One saturating lane among ordinary ones is enough.
    ctx.vscr_sat = 0;
    // Mask 0xC0 takes host halfwords 6 and 7 from the second vector, which is guest word 0. The
    // rest compute 0 with 0 and never saturate, so a flag set here comes from that word alone and
    // must not need every lane to clamp.
    const Vec128 mixed = _mm_blend_epi16(splat(c.width, 0), splat(c.width, c.a), 0xC0);
    const Vec128 mixed_b = _mm_blend_epi16(splat(c.width, 0), splat(c.width, c.b), 0xC0);
    c.op(ctx, mixed, mixed_b);
    EXPECT_EQ(ctx.vscr_sat, c.saturates ? 1 : 0) << "one lane";
  }
}

TEST_F(VectorTest, SaturationFlagStaysSet) {
  // The first call saturates and sets the flag. The four after it stay within range, and none may
  // write 0 back. The flag is cleared by the caller alone, as the other tests do before each case.
  VectorAddSignedHalfwordSaturate(ctx, _mm_set1_epi16(0x7FFF), _mm_set1_epi16(1));
  ASSERT_EQ(ctx.vscr_sat, 1);
  VectorAddSignedHalfwordSaturate(ctx, _mm_set1_epi16(1), _mm_set1_epi16(1));
  VectorConvertToSignedFixedSaturate(ctx, SplatFloat(1.0f));
  VectorPackSignedWordSignedSaturate(ctx, _mm_set1_epi32(5), _mm_set1_epi32(-5));
  VectorAddFloat(ctx, SplatFloat(1.0f), SplatFloat(1.0f));
  EXPECT_EQ(ctx.vscr_sat, 1);
}

TEST_F(VectorTest, SaturatingPacks) {
  using Op = Vec128 (*)(PPCContext&, Vec128, Vec128);
  // A case fills one of the two expected arrays and leaves the other empty: halfwords for packs of
  // words, bytes for packs of halfwords. The first operand fills the left half of the result and
  // the second the right.
  struct Case {
    const char* name;
    Op op;
    Vec128 a, b;
    std::array<u16, 8> halfwords;  // for word packs; byte packs use bytes
    std::array<u8, 16> bytes;
    bool saturates;
  };
  // These stand in the second operand and fit every target range, so a set flag can be traced to
  // the first operand.
  const Vec128 small_words = WordsInGuestOrder(1, 2, 3, 4);
  const Vec128 small_halves = HalfwordsInGuestOrder({1, 2, 3, 4, 5, 6, 7, 8});
  // The same words, 0xFFFFFFFF first, go through the signed and the unsigned source forms: read as
  // -1 the word clamps to 0, read as unsigned it clamps to 0xFFFF. For signed bytes, 0xFF80 is
  // -128 and fits, while 0xFF00, -256, clamps to 0x80.
  const Case cases[] = {
      {"vpkswss",
       VectorPackSignedWordSignedSaturate,
       WordsInGuestOrder(70000, static_cast<u32>(-70000), 5, static_cast<u32>(-5)),
       small_words,
       {0x7FFF, 0x8000, 5, 0xFFFB, 1, 2, 3, 4},
       {},
       true},
      {"vpkswss fits",
       VectorPackSignedWordSignedSaturate,
       WordsInGuestOrder(32767, static_cast<u32>(-32768), 0, 9),
       small_words,
       {0x7FFF, 0x8000, 0, 9, 1, 2, 3, 4},
       {},
       false},
      {"vpkswus",
       VectorPackSignedWordUnsignedSaturate,
       WordsInGuestOrder(0xFFFFFFFF, 65536, 65535, 0),
       small_words,
       {0, 0xFFFF, 0xFFFF, 0, 1, 2, 3, 4},
       {},
       true},
      {"vpkuwus",
       VectorPackUnsignedWordUnsignedSaturate,
       WordsInGuestOrder(0xFFFFFFFF, 65536, 65535, 0),
       small_words,
       {0xFFFF, 0xFFFF, 0xFFFF, 0, 1, 2, 3, 4},
       {},
       true},
      {"vpkuwus fits",
       VectorPackUnsignedWordUnsignedSaturate,
       WordsInGuestOrder(65535, 0, 1, 2),
       small_words,
       {0xFFFF, 0, 1, 2, 1, 2, 3, 4},
       {},
       false},
      {"vpkshss",
       VectorPackSignedHalfwordSignedSaturate,
       HalfwordsInGuestOrder({200, 0xFF00, 127, 0xFF80, 0, 1, 2, 3}),
       small_halves,
       {},
       {0x7F, 0x80, 0x7F, 0x80, 0, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8},
       true},
      {"vpkshus",
       VectorPackSignedHalfwordUnsignedSaturate,
       HalfwordsInGuestOrder({256, 0xFFFF, 255, 0, 0, 1, 2, 3}),
       small_halves,
       {},
       {0xFF, 0, 0xFF, 0, 0, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8},
       true},
      {"vpkuhus",
       VectorPackUnsignedHalfwordUnsignedSaturate,
       HalfwordsInGuestOrder({0xFFFF, 0x100, 255, 0, 0, 1, 2, 3}),
       small_halves,
       {},
       {0xFF, 0xFF, 0xFF, 0, 0, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.vscr_sat = 0;
    const Vec128 r = c.op(ctx, c.a, c.b);
    // An all-zero byte array marks a pack of words. A new halfword pack whose expected bytes are
    // all zero would be compared against the halfword array instead, so such a case has to have a
    // nonzero byte.
    if (c.bytes == std::array<u8, 16>{}) {
      EXPECT_EQ(GuestHalfwords(r), c.halfwords);
    } else {
      EXPECT_EQ(GuestBytes(r), c.bytes);
    }
    EXPECT_EQ(ctx.vscr_sat, c.saturates ? 1 : 0);
  }
}

TEST(VectorInteger, AveragesAndEvenOddMultiplies) {
  // An average is (a + b + 1) >> 1 in wider arithmetic, with halves rounding up: -1 and 0 give 0,
  // -3 and -4 give -3. 0x7FFF with itself would overflow a halfword in the sum, yet must come back
  // as 0x7FFF.
  const auto h = [](std::array<u16, 8> v) { return HalfwordsInGuestOrder(v); };
  EXPECT_EQ(GuestHalfwords(VectorAverageSignedHalfword(h({0xFFFF, 0xFFFD, 0x7FFF, 0x8000, 1, 2, 0, 0}),
                                                       h({0, 0xFFFC, 0x7FFF, 0x8000, 2, 2, 0, 0}))),
            (std::array<u16, 8>{0, 0xFFFD, 0x7FFF, 0x8000, 2, 2, 0, 0}));
  // -128 + 127 + 1 is 0. The initialisers stop after four bytes, leaving the rest zero, and just
  // guest byte 0 is compared.
  EXPECT_EQ(GuestBytes(VectorAverageSignedByte(BytesInGuestOrder({0x80, 0x7F, 0xFF, 3}),
                                               BytesInGuestOrder({0x7F, 0x7F, 0xFE, 4})))[0],
            0);
  EXPECT_EQ(GuestWords(VectorAverageSignedWord(WordsInGuestOrder(0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 3),
                                               WordsInGuestOrder(0x7FFFFFFF, 0xFFFFFFFE, 0x80000000, 4))),
            (std::array<u32, 4>{0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 4}));
  EXPECT_EQ(GuestWords(VectorAverageUnsignedWord(WordsInGuestOrder(0xFFFFFFFF, 0, 1, 6),
                                                 WordsInGuestOrder(0xFFFFFFFF, 1, 1, 3))),
            (std::array<u32, 4>{0xFFFFFFFF, 1, 1, 5}));

  // Guest element 0 is even.
  const Vec128 a = h({1, 2, 3, 4, 5, 6, 0xFFFF, 0x8000});
  // Even products use elements 0, 2, 4, 6 and odd ones 1, 3, 5, 7, each widened to a word: 3 * 30
  // is 90 and 4 * 40 is 160. The last pair tells the signs apart: 0x8000 * 2 is 0x10000 unsigned
  // and -65536 signed.
  const Vec128 b = h({10, 20, 30, 40, 50, 60, 3, 2});
  EXPECT_EQ(GuestWords(VectorMultiplyEvenUnsignedHalfword(a, b)), (std::array<u32, 4>{10, 90, 250, 0xFFFF * 3}));
  EXPECT_EQ(GuestWords(VectorMultiplyOddUnsignedHalfword(a, b)), (std::array<u32, 4>{40, 160, 360, 0x10000}));
  EXPECT_EQ(GuestWords(VectorMultiplyEvenSignedHalfword(a, b)),
            (std::array<u32, 4>{10, 90, 250, static_cast<u32>(-3)}));
  EXPECT_EQ(GuestWords(VectorMultiplyOddSignedHalfword(a, b)),
            (std::array<u32, 4>{40, 160, 360, static_cast<u32>(-65536)}));
  const Vec128 ba = BytesInGuestOrder({2, 3, 0xFF, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Vec128 bb = BytesInGuestOrder({7, 11, 2, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Result halfword 1 comes from bytes 2 and 3. Even: 0xFF * 2 is 510 unsigned and -2 signed. Odd:
  // 5 * 0xFE is -10 when signed. The operand signs differ, so mixing up the signedness of either
  // one would show.
  EXPECT_EQ(GuestHalfwords(VectorMultiplyEvenUnsignedByte(ba, bb))[1], 0xFF * 2);
  EXPECT_EQ(GuestHalfwords(VectorMultiplyEvenSignedByte(ba, bb))[1], static_cast<u16>(-2));
  EXPECT_EQ(GuestHalfwords(VectorMultiplyOddUnsignedByte(ba, bb))[0], 33);
  EXPECT_EQ(GuestHalfwords(VectorMultiplyOddSignedByte(ba, bb))[1], static_cast<u16>(-10));
}

TEST(VectorInteger, ShiftCountsTakeTheElementWidth) {
  // The counts include values at and beyond the width: modulo 16 they are 1, 0, 15, 1, 15, 2, 0,
  // 15. A host variable shift does not reduce its count in this way, so the operations have to
  // mask it themselves.
  const Vec128 values = HalfwordsInGuestOrder({0x8000, 0x8000, 0x8000, 0x4000, 0x4000, 0xFFF0, 0x8001, 0x7FFF});
  const Vec128 counts = HalfwordsInGuestOrder({17, 16, 15, 17, 31, 2, 0, 0xFFFF});
  // vsrah: the count modulo 16.
  EXPECT_EQ(GuestHalfwords(VectorShiftRightAlgebraicHalfwordByCounts(values, counts)),
            (std::array<u16, 8>{0xC000, 0x8000, 0xFFFF, 0x2000, 0x0000, 0xFFFC, 0x8001, 0x0000}));
  // The helper itself limits the count to 31: 16 and more fill with the sign.
  EXPECT_EQ(GuestHalfwords(VectorShiftRightAlgebraicHalfword(&values, &counts)),
            (std::array<u16, 8>{0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0x0000, 0xFFFC, 0x8001, 0x0000}));

  // A count of 16 leaves 0x8000 unchanged, since it is 0 modulo 16, whereas an unmasked shift
  // would empty the lane. The rotation below loses nothing: 0xFFF0 by 2 is 0xFFC3, with the two
  // top bits coming back at the bottom.
  EXPECT_EQ(GuestHalfwords(VectorShiftLeftHalfword(values, counts)),
            (std::array<u16, 8>{0, 0x8000, 0, 0x8000, 0, 0xFFC0, 0x8001, 0x8000}));
  EXPECT_EQ(GuestHalfwords(VectorShiftRightHalfword(values, counts)),
            (std::array<u16, 8>{0x4000, 0x8000, 0x0001, 0x2000, 0, 0x3FFC, 0x8001, 0}));
  EXPECT_EQ(GuestHalfwords(VectorRotateLeftHalfword(values, counts)),
            (std::array<u16, 8>{0x0001, 0x8000, 0x4000, 0x8000, 0x2000, 0xFFC3, 0x8001, 0xBFFF}));

  const Vec128 words = WordsInGuestOrder(0x80000001, 0x80000001, 0x80000001, 0x12345678);
  const Vec128 word_counts = WordsInGuestOrder(33, 32, 31, 0xFFFFFFE4);  // 1, 0, 31, 4
  // Words take their counts modulo 32, so 32 leaves the value alone and 33 shifts by 1. For
  // 0x80000001 by 1 the four forms are 2, 0x40000000, 0xC0000000 and 3, which separates losing,
  // sign-filling and rotating the end bits.
  EXPECT_EQ(GuestWords(VectorShiftLeftWord(words, word_counts)),
            (std::array<u32, 4>{2, 0x80000001, 0x80000000, 0x23456780}));
  EXPECT_EQ(GuestWords(VectorShiftRightWord(words, word_counts)),
            (std::array<u32, 4>{0x40000000, 0x80000001, 1, 0x01234567}));
  EXPECT_EQ(GuestWords(VectorShiftRightAlgebraicWord(words, word_counts)),
            (std::array<u32, 4>{0xC0000000, 0x80000001, 0xFFFFFFFF, 0x01234567}));
  EXPECT_EQ(GuestWords(VectorRotateLeftWord(words, word_counts)),
            (std::array<u32, 4>{3, 0x80000001, 0xC0000000, 0x23456781}));
}

// The sums across against the published definitions, worked in guest
// element order with wide integers.
TEST_F(VectorTest, SumsAcrossSaturateToTheWordRange) {
  using Op = Vec128 (*)(PPCContext&, Vec128, Vec128);
  // The sums are taken in full before they are clamped once. In vsum2sws, 0x7FFFFFFF + 1 - 1
  // passes the signed range on the way but ends inside it, so neither the value nor the flag may
  // show a saturation. Elements that receive no sum are expected to be zero.
  struct Case {
    const char* name;
    Op op;
    std::array<u32, 4> a, b, result;
    bool saturates;
  };
  const Case cases[] = {
      {"vsum4sbs", VectorSum4SignedByteSaturate, {0x01FF7F80, 0x7F7F7F7F, 0x80808080, 0x00000000},
       {10, 0x7FFFFE00, 0x80000200, 0xFFFFFFFF}, {10 + 1 - 1 + 127 - 128, 0x7FFFFFFC, 0x80000000, 0xFFFFFFFF}, false},
      {"vsum4sbs high", VectorSum4SignedByteSaturate, {0x7F7F7F7F, 0, 0x80808080, 0}, {0x7FFFFF00, 0, 0x80000000, 0},
       {0x7FFFFFFF, 0, 0x80000000, 0}, true},
      {"vsum4ubs", VectorSum4UnsignedByteSaturate, {0xFFFFFFFF, 0x01020304, 0, 0x80000000},
       {0xFFFFFC03, 7, 0xFFFFFFFF, 0}, {0xFFFFFFFF, 17, 0xFFFFFFFF, 0x80}, false},
      {"vsum4ubs high", VectorSum4UnsignedByteSaturate, {0xFFFFFFFF, 0, 0, 0}, {0xFFFFFC05, 0, 0, 0},
       {0xFFFFFFFF, 0, 0, 0}, true},
      {"vsum4shs", VectorSum4SignedHalfwordSaturate, {0x7FFF7FFF, 0x80008000, 0xFFFF0001, 0x12340001},
       {0x7FFF0002, 0x80010000, 5, 0}, {0x7FFFFFFF, 0x80000000, 5, 0x1235}, true},
      {"vsum4shs fits", VectorSum4SignedHalfwordSaturate, {0x7FFF7FFF, 0x80008000, 0, 0}, {1, 0x80010000, 0, 0},
       {0x0000FFFF, 0x80000000, 0, 0}, false},
      {"vsum2sws", VectorSum2SignedWordSaturate, {0x7FFFFFFF, 1, 0x80000000, 0xFFFFFFFF}, {9, 0xFFFFFFFF, 9, 1},
       {0, 0x7FFFFFFF, 0, 0x80000000}, false},
      {"vsum2sws high", VectorSum2SignedWordSaturate, {0x7FFFFFFF, 1, 0, 0}, {0, 1, 0, 0}, {0, 0x7FFFFFFF, 0, 0}, true},
      {"vsumsws", VectorSumAcrossSignedWordSaturate, {0x7FFFFFFF, 0x7FFFFFFF, 0x80000000, 0x80000001},
       {9, 9, 9, 0xFFFFFFFF}, {0, 0, 0, 0xFFFFFFFE}, false},
      {"vsumsws low", VectorSumAcrossSignedWordSaturate, {0x80000000, 0x80000000, 0x7FFFFFFF, 0}, {0, 0, 0, 0},
       {0, 0, 0, 0x80000000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.vscr_sat = 0;
    // vsum4sbs shows the sign handling: 0x01FF7F80 is 1, -1, 127 and -128, which with the 10 from
    // b makes 9. In the vsum2sws and vsumsws rows the 9s in b sit in elements that do not take
    // part, so reading them would spoil the result.
    const Vec128 r = c.op(ctx, WordsInGuestOrder(c.a[0], c.a[1], c.a[2], c.a[3]),
                          WordsInGuestOrder(c.b[0], c.b[1], c.b[2], c.b[3]));
    EXPECT_EQ(GuestWords(r), c.result);
    EXPECT_EQ(ctx.vscr_sat, c.saturates ? 1 : 0);
  }
}

TEST(VectorInteger, ByteShiftsTakeTheirCountsModuloTheWidth) {
  // Guest byte i of the counts belongs to guest byte i of the values. The raw counts 9, 8 and 0xFE
  // check the reduction: 9 acts as 1, 8 leaves 0x81 unchanged and 0xFE acts as 6, so 0x40 shifts
  // right to 1.
  const Vec128 values = BytesInGuestOrder({0x81, 0x81, 0x81, 0x81, 0x40, 0x40, 0xF0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0x55});
  const Vec128 counts = BytesInGuestOrder({1, 9, 7, 8, 2, 0xFE, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0x0F});
  // counts modulo 8: 1, 1, 7, 0, 2, 6, 3, 4, ..., 7
  EXPECT_EQ(GuestBytes(VectorShiftLeftByte(values, counts)),
            (std::array<u8, 16>{0x02, 0x02, 0x80, 0x81, 0x00, 0x00, 0x80, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(GuestBytes(VectorShiftRightByte(values, counts)),
            (std::array<u8, 16>{0x40, 0x40, 0x01, 0x81, 0x10, 0x01, 0x1E, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x00}));
  EXPECT_EQ(GuestBytes(VectorShiftRightAlgebraicByte(values, counts)),
            (std::array<u8, 16>{0xC0, 0xC0, 0xFF, 0x81, 0x10, 0x01, 0xFE, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x00}));
  // Rotation keeps all eight bits: 0xF0 by 3 is 0x87, where the left shift gave 0x80. The last
  // byte, 0x55 by 7, is a rotation right by 1 and gives 0xAA.
  EXPECT_EQ(GuestBytes(VectorRotateLeftByte(values, counts)),
            (std::array<u8, 16>{0x03, 0x03, 0xC0, 0x81, 0x01, 0x10, 0x87, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0xAA}));
}

TEST(VectorInteger, WholeRegisterShiftsByOctetsAndBitsTakeTheLastCountByte) {
  const Vec128 v = BytesInGuestOrder(Counting(0x10));  // guest bytes 0x10 .. 0x1F
  // Fifteen bytes of 0xFF make a wrong choice of count byte visible: taken from any of them, the
  // octet count would be 15 and the bit count 7.
  const auto count = [](u8 last) {
    std::array<u8, 16> bytes{};
    bytes.fill(0xFF);  // only guest byte 15 counts
    bytes[15] = last;
    return BytesInGuestOrder(bytes);
  };
  // vslo by 3 bytes ((0x1F >> 3) & 15 = 3) and by 15; vsro the same.
  std::array<u8, 16> left3{}, right3{};
  for (unsigned i = 0; i < 16; ++i) {
    // Left means toward guest byte 0, with zeros coming in at byte 15: for a shift of 3 the result
    // starts with 0x13 and ends in three zeros. Right is the mirror image and starts with three
    // zeros, then 0x10.
    left3[i] = i + 3 < 16 ? static_cast<u8>(0x10 + i + 3) : 0;
    right3[i] = i >= 3 ? static_cast<u8>(0x10 + i - 3) : 0;
  }
  EXPECT_EQ(GuestBytes(VectorShiftLeftByOctet(v, count(0x1F))), left3);
  EXPECT_EQ(GuestBytes(VectorShiftRightByOctet(v, count(0x1F))), right3);
  std::array<u8, 16> left15{}, right15{};
  left15[0] = 0x1F;
  right15[15] = 0x10;
  // 0x78 >> 3 is 15, the largest shift, which leaves a single byte at the end the data moved
  // toward. The low three bits of the count byte are no part of an octet count: 0x1F above has all
  // three set and still means 3.
  EXPECT_EQ(GuestBytes(VectorShiftLeftByOctet(v, count(0x78))), left15);
  EXPECT_EQ(GuestBytes(VectorShiftRightByOctet(v, count(0x78))), right15);
  EXPECT_EQ(GuestBytes(VectorShiftLeftByOctet(v, count(0x87))), Counting(0x10)) << "count 0: (0x87 >> 3) & 15";

  // vsl, vsr by 4 bits: the bits cross the 64-bit halves of the host register.
  const Vec128 w = WordsInGuestOrder(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
  // The bit shifts use the three bits the octet shifts ignore: 0xFC & 7 is 4. The 9 that opens the
  // second word moves into the first, and at the far end zeros come in, as 0x87654321 becomes
  // 0x76543210.
  EXPECT_EQ(GuestWords(VectorShiftLeftBits(w, count(0xFC))),
            (std::array<u32, 4>{0x23456789, 0xABCDEF00, 0xFEDCBA98, 0x76543210}));
  EXPECT_EQ(GuestWords(VectorShiftRightBits(w, count(0xFC))),
            (std::array<u32, 4>{0x01234567, 0x89ABCDEF, 0x00FEDCBA, 0x98765432}));
  // 0xF8 has its low three bits clear, so nothing moves although the upper five are all set. A
  // shift by any number of bits up to 127 therefore takes one octet shift and one bit shift from
  // the same count byte.
  EXPECT_EQ(GuestWords(VectorShiftLeftBits(w, count(0xF8))), GuestWords(w)) << "count 0";
}

// ---- D3D unpack --------------------------------------------------------------

TEST(VectorD3DUnpack, ColorAndShortPairs) {
  // Guest word 3 holds the packed value; the other words are ignored.
  const Vec128 color = WordsInGuestOrder(0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0x80FF0001);  // A R G B
  // The result order is R, G, B, A, not the packed A, R, G, B. Each byte is placed in the low bits
  // of the pattern of 1.0, so 0xFF gives 0x3F8000FF, which is 1 + 255 * 2^-23, and not a value
  // scaled to the range 0 to 1.
  EXPECT_EQ(GuestWords(VectorUnpackD3DColor(color)),
            (std::array<u32, 4>{0x3F8000FF, 0x3F800000, 0x3F800001, 0x3F800080}));

  struct Case {
    u32 packed;
    u32 x, y;
  };
  // x comes from the upper halfword and y from the lower. Each signed value is added as an integer
  // to 0x40400000, the bits of 3.0, so -1 gives 0x403FFFFF and -32767 gives 0x403F8001. The value
  // -32768 has no number of its own here and is expected as a NaN.
  const Case cases[] = {
      {0x7FFFFFFF, 0x40407FFF, 0x403FFFFF},  // 3 + 32767 * 2^-22; -1 one below 3.0
      {0x80000001, kQuietNaN, 0x40400001},   // -32768 is NaN
      {0x00008000, 0x40400000, kQuietNaN},
      {0x80018001, 0x40408001 - 0x10000, 0x40408001 - 0x10000},  // -32767
  };
  for (const Case& c : cases) {
    // Junk in the first three words shows that they are not read. The last two result elements do
    // not depend on the input: they are 0 and 1.0.
    const Vec128 r = VectorUnpackD3DShort2(WordsInGuestOrder(0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, c.packed));
    EXPECT_EQ(GuestWords(r), (std::array<u32, 4>{c.x, c.y, 0, Bits(1.0f)})) << std::hex << c.packed;
  }
}

}  // namespace
}  // namespace corvale::guest
