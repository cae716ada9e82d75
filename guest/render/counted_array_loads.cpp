// The array member loaders: a count from the load stream, the member resized
// to it with the loader's default element, then the elements, each read raw
// or by its element reader; one loader over a form per element type. Also
// the small record readers the loaders and the class loads use, the save
// walks (which only trace) and the spatial node's flag change.
//
// A count that the rest of the file cannot hold is refused: the member stays
// as it was and the stream moves to the chunk's end, so a damaged count
// neither allocates a huge array nor reads past the file. When the resize
// fails, nothing is read into the old array: the element bytes are passed
// over and the member stays as it was.
#include <algorithm>
#include <cstring>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/kit/log_once.h"
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

u32 StreamOf(Guest& g, u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }

// The chunk's end word, or the file's end when the word lies past it.
u32 ChunkEnd(Guest& g, u32 reader) {
  return std::min(g.Read<u32>(reader + 4), g.At<core::BlockStream>(StreamOf(g, reader)).file_size.value());
}

void Read(Guest& g, u32 reader, u32 destination, u32 bytes) {
  g.Call(guest::core::routine::BlockStreamRead, StreamOf(g, reader), destination, static_cast<s32>(bytes));
}

}  // namespace

namespace {

// (member, count, default) -> true when the member now holds `count`
// elements (or is empty for a count of 0 or less), whatever the resize
// itself answers.
using ResizeFn = bool (*)(Guest& g, u32 member, s32 count, u32 fill);
using ElementReadFn = void (*)(Guest& g, u32 element, u32 reader);
using DefaultFn = void (*)(Guest& g, u32 element);

template <auto& Routine>
bool ResizeWith(Guest& g, u32 member, s32 count, u32 fill) {
  g.Call(Routine, member, count, fill);
  return count <= 0 || core::CountedArrayCount(g, g.Read<u32>(member)) == static_cast<u32>(count);
}
template <auto& Routine>
void ReadWith(Guest& g, u32 element, u32 reader) {
  g.Call(Routine, element, reader);
}
// The element readers that take the stream handle itself (their first
// argument's first word is the block stream) get the handle the chunk
// reader holds: the same stream at the same position.
template <auto& Routine>
void ReadWithHandle(Guest& g, u32 element, u32 reader) {
  g.Call(Routine, element, g.Read<u32>(reader));
}
// The chunk readers that take the reader first.
template <auto& Routine>
void ReadFrom(Guest& g, u32 element, u32 reader) {
  g.Call(Routine, reader, element);
}
template <u32 Bytes>
void ReadRaw(Guest& g, u32 element, u32 reader) {
  Read(g, reader, element, Bytes);
}
void ReadName(Guest& g, u32 element, u32 reader) {
  g.Call(guest::core::routine::ObjectNameReadFromChunk, element, reader);
}

struct LoaderForm {
  u32 element;     // bytes of an element in memory
  u32 least;       // the fewest stream bytes an element takes
  ResizeFn resize;
  ElementReadFn read;   // nullptr: the elements come in one raw read of `least` bytes each
  DefaultFn fill;       // nullptr: the default element is all zero
};

constexpr u32 kLargestElement = 48;

void Load(Guest& g, u32 member, u32 reader, const LoaderForm& form) {
  GuestFrame frame(g, 16 + 2 * kLargestElement);
  const u32 count_word = frame.Locals(), fill = count_word + 16, scratch = fill + kLargestElement;
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, count_word);
  const s32 count = g.Read<s32>(count_word);
  if (count > 0 && !core::CountFitsInFile(g, reader, static_cast<u32>(count), form.least)) {
    GUEST_LOG_ONCE(kWarning, "corvale: an array count of {} for {:08X} does not fit its file; the chunk is skipped",
                   count, member);
    g.Call(guest::core::routine::Stream_Seek, StreamOf(g, reader), ChunkEnd(g, reader));
    return;
  }
  std::memset(g.Host(fill), 0, kLargestElement);
  if (form.fill != nullptr) form.fill(g, fill);
  // A negative count empties the array as 0 does: some resizes take their
  // count unsigned and would refuse it.
  const bool resized = form.resize(g, member, std::max(count, 0), fill);
  if (count <= 0) return;
  const u32 n = static_cast<u32>(count);
  if (!resized) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for an array of {} loaded at {:08X}; its elements are passed over", n,
                   member);
    if (form.read == nullptr) {
      const u32 stream = StreamOf(g, reader);
      g.Call(guest::core::routine::Stream_Seek, stream, g.Call(guest::core::routine::Stream_Tell, stream) + n * form.least);
    } else {
      for (u32 i = 0; i < n; ++i) form.read(g, scratch, reader);
    }
    return;
  }
  const u32 data = g.Read<u32>(member);
  if (form.read == nullptr) {
    Read(g, reader, data, n * form.least);
    return;
  }
  for (u32 i = 0; i < n; ++i) form.read(g, data + i * form.element, reader);
}

void DefaultFloat(Guest& g, u32 element) { g.Write<u32>(element, g.Read<u32>(guest::core::title::kFloatZero)); }
void DefaultThreeWords(Guest& g, u32 element) { g.Write<u32>(element + 8, 1); }
void DefaultPairA(Guest& g, u32 element) { g.Write<u32>(element + 4, g.Read<u32>(guest::core::title::kFloatZero)); }

constexpr LoaderForm kFloats{4, 4, &ResizeWith<guest::input::routine::FloatArrayResize>, nullptr, &DefaultFloat};
constexpr LoaderForm kBytes{1, 1, &ResizeWith<guest::render::routine::ByteArrayResize>, nullptr, nullptr};
constexpr LoaderForm kU16s{2, 2, &ResizeWith<guest::input::routine::U16ArrayResize>, nullptr, nullptr};
constexpr LoaderForm kWords{4, 4, &ResizeWith<guest::world::routine::PointerArraySetCountAt>, &ReadRaw<4>, nullptr};
constexpr LoaderForm kWordsOneRead{4, 4, &ResizeWith<guest::core::routine::PointerArraySetCountB>, nullptr, nullptr};
constexpr LoaderForm kArray12{12, 12, &ResizeWith<guest::render::routine::Array12Resize>,
                              &ReadWith<guest::math::routine::ReadVec3>, &DefaultThreeWords};
// Version-1 chunks hold three bytes an element.
constexpr LoaderForm kArray6{6, 3, &ResizeWith<guest::render::routine::Array6Resize>,
                             &ReadWith<guest::objects::routine::IndexTripleLoad>, nullptr};
constexpr LoaderForm kArray16B{16, 16, &ResizeWith<guest::render::routine::Array16ResizeB>,
                               &ReadWith<guest::render::routine::ReadVec3AndFloat>, nullptr};
constexpr LoaderForm kArray16Vec3{16, 12, &ResizeWith<guest::input::routine::Array16Resize>, &ReadRaw<12>, nullptr};
constexpr LoaderForm kPairA{8, 6, &ResizeWith<guest::render::routine::PairArrayResize>,
                            &ReadWith<guest::objects::routine::BytePairFloatLoad>, &DefaultPairA};
constexpr LoaderForm kPairB{8, 8, &ResizeWith<guest::render::routine::PairArrayResize>,
                            &ReadWithHandle<guest::objects::routine::ReadEightByteHeader>, nullptr};
constexpr LoaderForm kPairC{8, 8, &ResizeWith<guest::render::routine::PairArrayResize>,
                            &ReadWithHandle<guest::objects::routine::WordPairLoad>, nullptr};
constexpr LoaderForm kTwoVec3{32, 24, &ResizeWith<guest::world::routine::Array32Resize>,
                              &ReadWithHandle<guest::render::routine::ReadTwoVec3>, nullptr};
constexpr LoaderForm kBools{1, 1, &ResizeWith<guest::render::routine::ByteArrayResize>,
                            &ReadFrom<guest::core::routine::ChunkReaderReadBool>, nullptr};
constexpr LoaderForm kWordPairs{8, 8, &ResizeWith<guest::render::routine::PairArrayResize>,
                                &ReadFrom<guest::core::routine::ChunkReaderReadU32Pair>, nullptr};
// A name takes at least its length word and its two halfwords.
constexpr LoaderForm kNames{40, 8, &ResizeWith<guest::input::routine::RawArray40Resize>, &ReadName, nullptr};
constexpr LoaderForm kPacked16{16, 16, &ResizeWith<guest::world::routine::ResizeArray16>,
                               &ReadWithHandle<guest::objects::routine::TriIndexRecordLoad>, nullptr};
constexpr LoaderForm kArray24A{24, 24, &ResizeWith<guest::world::routine::Array24ResizeB>,
                               &ReadWithHandle<guest::objects::routine::FiveWordRecordLoad>, nullptr};
constexpr LoaderForm kArray24B{24, 24, &ResizeWith<guest::world::routine::Array24ResizeB>,
                               &ReadWithHandle<guest::platform::routine::ReadSixWords>, nullptr};
// Older versions read fewer bytes; each reads at least a word.
constexpr LoaderForm kArray14{14, 4, &ResizeWith<guest::world::routine::Array14Resize>,
                              &ReadWith<guest::objects::routine::PackedEntryLoad>, nullptr};
constexpr LoaderForm kArray8{8, 8, &ResizeWith<guest::world::routine::Array8Resize>,
                             &ReadWithHandle<guest::platform::routine::ReadRecord8>, nullptr};
constexpr LoaderForm kArray4{4, 4, &ResizeWith<guest::world::routine::ResizeArray4>,
                             &ReadWithHandle<guest::platform::routine::ReadTwoHalfwords>, nullptr};

template <const LoaderForm& Form>
void LoadWith(Guest& g, u32 member, u32 reader) {
  Load(g, member, reader, Form);
}

}  // namespace

GUEST_FUNCTION(0x8210BAB8, LoadWith<kFloats>);        // LoadFloatArray
GUEST_FUNCTION(0x8210BB40, LoadWith<kBytes>);         // LoadByteArray
GUEST_FUNCTION(0x821C5478, LoadWith<kU16s>);          // ChunkReader::ReadU16Array
GUEST_FUNCTION(0x821C5400, LoadWith<kBools>);         // ByteArray::LoadBools
GUEST_FUNCTION(0x821C5788, LoadWith<kWordPairs>);     // PairArray::Load
GUEST_FUNCTION(0x8210BD80, LoadWith<kWords>);         // LoadPointerArrayRaw
GUEST_FUNCTION(0x8210BE78, LoadWith<kWordsOneRead>);  // LoadPointerArrayRawB
GUEST_FUNCTION(0x8210BBC0, LoadWith<kArray12>);
GUEST_FUNCTION(0x8210BC40, LoadWith<kArray6>);
GUEST_FUNCTION(0x8210BCA8, LoadWith<kArray16B>);
GUEST_FUNCTION(0x8210BD10, LoadWith<kArray16Vec3>);
GUEST_FUNCTION(0x8210BDF8, LoadWith<kPairA>);
GUEST_FUNCTION(0x8210BEF8, LoadWith<kPairB>);
GUEST_FUNCTION(0x8210BFF0, LoadWith<kTwoVec3>);
GUEST_FUNCTION(0x8210C058, LoadWith<kNames>);         // LoadObjectNameArray
GUEST_FUNCTION(0x8210C150, LoadWith<kWords>);         // LoadPointerArrayRawC
GUEST_FUNCTION(0x8210C1C0, LoadWith<kPacked16>);
GUEST_FUNCTION(0x8210C238, LoadWith<kPairC>);
GUEST_FUNCTION(0x8210C2B0, LoadWith<kArray24A>);
GUEST_FUNCTION(0x8210C330, LoadWith<kArray14>);
GUEST_FUNCTION(0x8210C4C8, LoadWith<kArray8>);
GUEST_FUNCTION(0x8210C540, LoadWith<kArray4>);
GUEST_FUNCTION(0x8210C5B8, LoadWith<kArray24B>);

// (member, bit stream): the count compact-coded in 32 bits, then four floats
// an element. At least one bit an element must be left in the stream.
void LoadArray32Bits(Guest& g, u32 member, u32 stream) {
  GuestFrame frame(g, 48);
  const u32 count_word = frame.Locals(), fill = count_word + 16;
  g.Call(guest::core::routine::BitStreamReadS32, Ptr<core::BitStream>(stream), count_word, s32{32}, u8{1});
  const s32 count = g.Read<s32>(count_word);
  const core::BitStream& bits = g.At<core::BitStream>(stream);
  const s64 left = s64{bits.capacity} * 8 - bits.cursor;
  if (count > 0 && count > left) {
    GUEST_LOG_ONCE(kWarning, "corvale: an array count of {} for {:08X} does not fit its bit stream; not read", count,
                   member);
    return;
  }
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  std::memset(g.Host(fill), 0, 32);
  for (const u32 at : {0u, 4u, 8u, 16u, 20u}) g.Write<u32>(fill + at, zero);
  g.Call(guest::render::routine::Array32ResizeB, member, count, fill);
  if (count <= 0 || core::CountedArrayCount(g, g.Read<u32>(member)) != static_cast<u32>(count)) return;
  const u32 data = g.Read<u32>(member);
  for (u32 i = 0; i < static_cast<u32>(count); ++i) {
    g.Call(guest::objects::routine::Vec3AndScalarRead, data + 32 * i, stream);
  }
}
GUEST_FUNCTION(0x8210C430, LoadArray32Bits);

// The save walks: the count and each element to the trace hooks, which have
// no body in this title; nothing is read or written.
void SaveTwoVec3Array(Guest& g, u32 member, u32 reader) {
  const u32 data = g.Read<u32>(member);
  const u32 n = core::CountedArrayCount(g, data);
  g.Call(guest::script::routine::EmptyHook, reader, n);
  for (u32 i = 0; i < n; ++i) g.Call(guest::render::routine::TraceTwoVec3, data + 32 * i, reader);
}
GUEST_FUNCTION(0x8210BF70, SaveTwoVec3Array);

void SaveArray32(Guest& g, u32 member, u32 reader) {
  const u32 data = g.Read<u32>(member);
  const u32 n = core::CountedArrayCount(g, data);
  g.Call(guest::script::routine::EmptyHook, reader, n);
  for (u32 i = 0; i < n; ++i) g.Call(guest::render::routine::TraceArray32Element, data + 32 * i, reader);
}
GUEST_FUNCTION(0x8210C3B0, SaveArray32);

// Trace steps of the sized form: their hook has no body, so they read and
// write nothing.
void TraceRecord(Guest&, u32, u32) {}
GUEST_FUNCTION(0x820BAC80, TraceRecord);  // TraceArray32Element
GUEST_FUNCTION(0x820B3580, TraceRecord);  // TraceTwoVec3
GUEST_FUNCTION(0x820B34D0, TraceRecord);  // TraceVec3AndFloat
GUEST_FUNCTION(0x820B3130, TraceRecord);  // TraceThreeVec3

// (record, reader): x, y, z of three vectors into +0, +16 and +32; the
// fourth lanes stay as they were.
void ReadThreeVec3(Guest& g, u32 record, u32 reader) {
  for (const u32 at : {0u, 16u, 32u}) Read(g, reader, record + at, 12);
}
GUEST_FUNCTION(0x820B3198, ReadThreeVec3);

// (record, reader): a name at +0, then two or three words.
void ReadNamedTriple(Guest& g, u32 record, u32 reader) {
  ReadName(g, record, reader);
  for (const u32 at : {40u, 44u, 48u}) Read(g, reader, record + at, 4);
}
GUEST_FUNCTION(0x820B4A48, ReadNamedTriple);
void ReadNamedPair(Guest& g, u32 record, u32 reader) {
  ReadName(g, record, reader);
  for (const u32 at : {40u, 44u}) Read(g, reader, record + at, 4);
}
GUEST_FUNCTION(0x820B4AC0, ReadNamedPair);

}  // namespace corvale::guest::render
