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

namespace corvale::guest::objects {
namespace {

constexpr u32 kObjectRoom = 512;
constexpr u32 kGuard = 64;

struct Load {
  u32 address;
  u32 size;
};

// Versioned (object, handle, context) and sized (object, handle) class loads.
constexpr Load kClassLoads[] = {
    {address::kContainerObjectLoad, 88},     {address::kClass782Load, sizeof(Class782)},
    {address::kClass783Load, sizeof(Class783)}, {address::kSmallRecordALoad, sizeof(SmallRecordA)},
    {address::kSmallRecordBLoad, sizeof(SmallRecordB)}, {address::kRecordLevelLoad, sizeof(SmallRecordA)},
    {address::kSquareExtentRecordLoad, sizeof(SmallRecordA)}, {address::kSizedSurfaceRecordLoad, sizeof(SizedSurfaceRecord)},
    {address::kFlagFiveFloatsLoad, 32},      {address::kLoadContainerChunkV1, 88},
    {address::kSkipThreeSized, 88},          {address::kLoadSizedSkipTwo, 88},
    {address::kClass782LoadSized, sizeof(Class782)}, {address::kSmallRecordBLoadSized, sizeof(SmallRecordB)},
    {address::kRecordLevelLoadSized, sizeof(SmallRecordA)}, {address::kFourWordRecordLoadSized, 24},
};
// Record loads (record, chunk reader) inside a chunk.
constexpr Load kChunkRecordLoads[] = {
    {address::kIndexTripleLoad, sizeof(IndexTriple)},
    {address::kBytePairFloatLoad, sizeof(BytePairFloat)},
    {address::kPackedEntryLoad, sizeof(PackedEntry)},
};
// Plain record loads (record, handle).
constexpr Load kPlainLoads[] = {
    {address::kByteQuadLoad, 4},        {address::kByteTripleLoad, 3}, {address::kTriIndexRecordLoad, 16},
    {address::kFiveWordRecordLoad, 24}, {address::kWordPairLoad, 8},   {address::kReadEightByteHeader, 8},
};
// Bit-stream reads (record, stream).
constexpr Load kBitReads[] = {
    {address::kRampValueRead, sizeof(RampValue)},
    {address::kTableRefRecordRead, sizeof(TableRefRecord)},
    {address::kVec3AndScalarRead, sizeof(Vec3AndScalar)},
};

class RecordLoadsWorld : public guest::testing::GuestTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    core::testing::WithFuzzFile(env, data, size, "guest-objects-fuzz", [this](u32 slot) { Loads(slot); });
    BitReads(data, size);
  }

 private:
  u32 Object() { return objects_.New(); }
  void CheckGuard(u32 object, u32 size) { objects_.Check(object, size); }

  void Loads(u32 slot) {
    const u32 handle = env.Alloc(sizeof(core::StreamHandle));
    g.Write<u32>(handle, slot);
    for (const Load& l : kClassLoads) {
      env.Call(core::address::kStreamSeek, slot, 0u);
      const u32 object = Object();
      env.Call(l.address, object, handle, 0u);
      CheckGuard(object, std::max<u32>(l.size, sizeof(core::ManagedObject)));
    }
    for (const Load& l : kChunkRecordLoads) {
      env.Call(core::address::kStreamSeek, slot, 0u);
      const u32 reader = env.Alloc(sizeof(core::ChunkReader));
      env.Call(core::address::kChunkReaderBegin, reader, handle, 1u, u8{1});
      const u32 record = Object();
      std::memset(g.Host(record), 0, kObjectRoom);
      env.Call(l.address, record, reader);
      CheckGuard(record, l.size);
      env.Call(core::address::kChunkReaderEnd, reader);
    }
    for (const Load& l : kPlainLoads) {
      env.Call(core::address::kStreamSeek, slot, 0u);
      const u32 record = Object();
      std::memset(g.Host(record), 0, kObjectRoom);
      env.Call(l.address, record, handle);
      CheckGuard(record, l.size);
    }
  }

  void BitReads(const uint8_t* data, size_t size) {
    const u32 capacity = static_cast<u32>(std::min<size_t>(size, 4096));
    const u32 buffer = env.Alloc(capacity + kGuard);
    if (capacity != 0) std::memcpy(g.Host(buffer), data, capacity);
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    core::BitStream& s = g.At<core::BitStream>(stream);
    s.buffer = buffer;
    s.capacity = static_cast<s32>(capacity);
    for (int pass = 0; pass < 3; ++pass) {
      for (const Load& l : kBitReads) {
        const u32 record = env.Alloc(kObjectRoom + kGuard);
        std::memset(g.Host(record + kObjectRoom), 0xAB, kGuard);
        env.Call(l.address, record, stream);
        CheckGuard(record, l.size);
      }
    }
  }

  core::testing::GuardedObjects objects_{env, kObjectRoom};
};

}  // namespace
}  // namespace corvale::guest::objects

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::objects::RecordLoadsWorld world;
  world.Run(data, size);
  return 0;
}
