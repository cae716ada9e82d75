// Fuzzes the loads of the engine's small records and classes: the input is
// an archive file that every versioned and sized class load, every record
// load inside a chunk, and every plain record load reads from its start, and
// a bit stream that the ramp, table-reference and vector forms read. No load
// writes past its object, and every load returns.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::objects {
namespace {

namespace fs = std::filesystem;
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
    auto created = qel::kernel::Kernel::Create(env.memory());
    if (!created) return;
    auto kernel = std::move(*created);
    const fs::path folder = fs::temp_directory_path() / ("guest-objects-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    std::ofstream(folder / "data" / "f.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (kernel->file_system().Mount("game", folder)) {
      core::ResetStreamSlots(g);
      const u32 slot = env.Call<u32>(core::address::kFileOpen, env.AddText("game:/data/%s"), env.AddText("f.bin"));
      if (slot != 0) Loads(slot);
      core::CloseStreamSlotsAtExit(g);
    }
    kernel.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    BitReads(data, size);
  }

 private:
  // An object with a table of do-nothing slots and a guard after it.
  u32 Object() {
    if (vtable_ == 0) {
      const u32 nothing = env.AddFake("nothing").address();
      vtable_ = env.Alloc(4 * 64);
      for (u32 i = 0; i < 64; ++i) g.Write<u32>(vtable_ + 4 * i, nothing);
    }
    const u32 object = env.Alloc(kObjectRoom + kGuard);
    std::memset(g.Host(object), 0, kObjectRoom);
    std::memset(g.Host(object + kObjectRoom), 0xAB, kGuard);
    env.Call(core::address::kManagedObjectConstruct, object, 0u);
    g.Write<u32>(object, vtable_);
    return object;
  }
  void CheckGuard(u32 object, u32 size) {
    for (u32 k = size; k < kObjectRoom; ++k) {
      if (g.Read<u8>(object + k) != 0) __builtin_trap();
    }
    for (u32 k = 0; k < kGuard; ++k) {
      if (g.Read<u8>(object + kObjectRoom + k) != 0xAB) __builtin_trap();
    }
  }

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

  u32 vtable_ = 0;
};

}  // namespace
}  // namespace corvale::guest::objects

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::objects::RecordLoadsWorld world;
  world.Run(data, size);
  return 0;
}
