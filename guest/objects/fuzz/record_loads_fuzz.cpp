// Fuzzes the loads of the engine's small records and classes: the input is
// an archive file that every versioned and sized class load, every record
// load inside a chunk, and every plain record load reads from its start, and
// a bit stream that the ramp, table-reference and vector forms read. No load
// writes past its object, and every load returns.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/testing/fuzz_loads.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::objects {
namespace {

// Bytes given to each object or record whatever its own size, so a load that runs a little past
// its end still lands in memory set aside for it.
constexpr u32 kObjectRoom = 512;
// Extra bytes after a bit-read record's room and after the copied input.
constexpr u32 kGuard = 64;

// One guest routine to call and the number of bytes it may fill, which is handed to the guard
// check after the call.
struct Load {
  u32 address;
  u32 size;
};

// Versioned (object, handle, context) and sized (object, handle) class loads.
constexpr Load kClassLoads[] = {
    {AddressOf(guest::objects::routine::ContainerObjectLoad), 88},     {AddressOf(guest::objects::routine::Class782Load), sizeof(Class782)},
    {AddressOf(guest::objects::routine::Class783Load), sizeof(Class783)}, {AddressOf(guest::objects::routine::SmallRecordALoad), sizeof(SmallRecordA)},
    {AddressOf(guest::objects::routine::SmallRecordBLoad), sizeof(SmallRecordB)}, {AddressOf(guest::objects::routine::RecordLevelLoad), sizeof(SmallRecordA)},
    {AddressOf(guest::objects::routine::SquareExtentRecordLoad), sizeof(SmallRecordA)}, {AddressOf(guest::objects::routine::SizedSurfaceRecordLoad), sizeof(SizedSurfaceRecord)},
    {AddressOf(guest::objects::routine::FlagFiveFloatsLoad), 32},      {AddressOf(guest::objects::routine::LoadContainerChunkV1), 88},
    {AddressOf(guest::objects::routine::SkipThreeSized), 88},          {AddressOf(guest::objects::routine::LoadSizedSkipTwo), 88},
    {AddressOf(guest::objects::routine::Class782LoadSized), sizeof(Class782)}, {AddressOf(guest::objects::routine::SmallRecordBLoadSized), sizeof(SmallRecordB)},
    {AddressOf(guest::objects::routine::RecordLevelLoadSized), sizeof(SmallRecordA)}, {AddressOf(guest::objects::routine::FourWordRecordLoadSized), 24},
};
// Record loads (record, chunk reader) inside a chunk.
constexpr Load kChunkRecordLoads[] = {
    {AddressOf(guest::objects::routine::IndexTripleLoad), sizeof(IndexTriple)},
    {AddressOf(guest::objects::routine::BytePairFloatLoad), sizeof(BytePairFloat)},
    {AddressOf(guest::objects::routine::PackedEntryLoad), sizeof(PackedEntry)},
};
// Plain record loads (record, handle).
constexpr Load kPlainLoads[] = {
    {AddressOf(guest::objects::routine::ByteQuadLoad), 4},        {AddressOf(guest::objects::routine::ByteTripleLoad), 3}, {AddressOf(guest::objects::routine::TriIndexRecordLoad), 16},
    {AddressOf(guest::objects::routine::FiveWordRecordLoad), 24}, {AddressOf(guest::objects::routine::WordPairLoad), 8},   {AddressOf(guest::objects::routine::ReadEightByteHeader), 8},
};
// Bit-stream reads (record, stream).
constexpr Load kBitReads[] = {
    {AddressOf(guest::objects::routine::RampValueRead), sizeof(RampValue)},
    {AddressOf(guest::objects::routine::TableRefRecordRead), sizeof(TableRefRecord)},
    {AddressOf(guest::objects::routine::Vec3AndScalarRead), sizeof(Vec3AndScalar)},
};

// Uses the test fixture for its guest environment and memory, but is driven by Run. Loads covers
// the archive forms and BitReads the bit-stream forms.
class RecordLoadsWorld : public guest::testing::GuestTest {
 public:
  // The override is empty because the fuzzer's entry point calls Run directly.
  void TestBody() override {}

  // The same input bytes are used twice: first as an archive file, then as the contents of a bit
  // stream.
  void Run(const uint8_t* data, size_t size) {
    core::testing::WithFuzzFile(env, data, size, "guest-objects-fuzz", [this](u32 slot) { Loads(slot); });
    BitReads(data, size);
  }

 private:
  u32 Object() { return objects_.New(); }
  void CheckGuard(u32 object, u32 size) { objects_.Check(object, size); }

  // Rewinds the stream before each load, since the one before may leave it at any position. Every
  // routine thus reads the same input from its start, independent of the table order.
  void Loads(u32 slot) {
    const u32 handle = env.Alloc(sizeof(core::StreamHandle));
    // The handle is a guest word holding the slot. The loads take the handle's address, while
    // Stream_Seek takes the slot itself.
    g.Write<u32>(handle, slot);
    for (const Load& l : kClassLoads) {
      env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, 0u);
      const u32 object = Object();
      // The trailing zero is the context of the versioned loads; the sized forms take only the
      // object and the handle.
      env.Call(l.address, object, handle, 0u);
      // The allowance is never below the size of the base object, so a small table size such as 24
      // does not turn the base's own fields into an overrun.
      CheckGuard(object, std::max<u32>(l.size, sizeof(core::ManagedObject)));
    }
    for (const Load& l : kChunkRecordLoads) {
      env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, 0u);
      const u32 reader = env.Alloc(sizeof(core::ChunkReader));
      // The reader opens its chunk on the freshly rewound stream, before the record exists. The
      // guard is checked before the reader is closed, so a damaged guard points at the load
      // between them.
      env.Call(AddressOf(guest::core::routine::ChunkReaderBegin), reader, handle, 1u, u8{1});
      const u32 record = Object();
      // Clears only the room, so each load starts from the same zero bytes and whatever follows
      // the room is left alone.
      std::memset(g.Host(record), 0, kObjectRoom);
      env.Call(l.address, record, reader);
      CheckGuard(record, l.size);
      env.Call(AddressOf(guest::core::routine::ChunkReaderEnd), reader);
    }
    for (const Load& l : kPlainLoads) {
      env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, 0u);
      const u32 record = Object();
      std::memset(g.Host(record), 0, kObjectRoom);
      env.Call(l.address, record, handle);
      CheckGuard(record, l.size);
    }
  }

  void BitReads(const uint8_t* data, size_t size) {
    // At most 4096 bytes are used: an input of 5000 bytes is cut to its first 4096.
    const u32 capacity = static_cast<u32>(std::min<size_t>(size, 4096));
    const u32 buffer = env.Alloc(capacity + kGuard);
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (capacity != 0) std::memcpy(g.Host(buffer), data, capacity);
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    core::BitStream& s = g.At<core::BitStream>(stream);
    s.buffer = buffer;
    s.capacity = static_cast<s32>(capacity);
    // The stream is not reset between reads, so the nine reads, three passes over three forms, run
    // on from one another. An empty input tries them with no data at all.
    for (int pass = 0; pass < 3; ++pass) {
      for (const Load& l : kBitReads) {
        const u32 record = env.Alloc(kObjectRoom + kGuard);
        std::memset(g.Host(record + kObjectRoom), 0xAB, kGuard);
        env.Call(l.address, record, stream);
        CheckGuard(record, l.size);
      }
    }
  }

  // Takes the base class's env, which is already built when the members are initialised.
  core::testing::GuardedObjects objects_{env, kObjectRoom};
};

}  // namespace
}  // namespace corvale::guest::objects

// libFuzzer calls this once per input. The world is built anew each time so that guest state from
// one input cannot affect the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::objects::RecordLoadsWorld world;
  world.Run(data, size);
  // Zero lets libFuzzer keep the input in its corpus.
  return 0;
}
