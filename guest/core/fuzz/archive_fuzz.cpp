// Fuzzes archives and their chunks: the input's first byte picks the loader,
// the rest is the archive file. Whatever the damage, the loaders stay inside
// the file and their destinations, and the heap's arena stays consistent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guest/core/tests/graph_fixture.h"

namespace corvale::guest::core {
namespace {

constexpr u32 kHostClass = 950;

class ArchiveWorld : public graph_testing::GraphTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    SetUp();
    if (!HasFatalFailure()) Load(data[0], std::vector<u8>(data + 1, data + size));
    TearDown();
  }

 private:
  // Guard bytes around a destination: any change is a write past it.
  u32 Guarded(u32 size) {
    const u32 at = env.Alloc(size + 64);
    std::memset(g.Host(at), 0xAB, size + 64);
    return at + 32;
  }
  void CheckGuard(u32 at, u32 size) {
    for (u32 i = 0; i < 32; ++i) {
      if (g.Read<u8>(at - 32 + i) != 0xAB || g.Read<u8>(at + size + i) != 0xAB) __builtin_trap();
    }
  }

  void Load(u8 entry, const std::vector<u8>& bytes) {
    env.PutTitleVtable(title::kCoreClassCVtable,
                       {address::kCoreClassCObjectType, 0, 0, 0, address::kCoreClassCLoadSized,
                        address::kCoreClassCLoad, 0x82100700, 0, 0, address::kCoreClassCDeletingDestructor, 0,
                        address::kCoreClassCVisitMembers, 0, name_changed.address()});
    env.Call<u32>(address::kRegisterType, 0u, 0u, kHostClass, env.Call<u32>(address::kSharedBaseGetType),
                  address::kCoreClassCCreate, 0u, 0u, 0u);
    if (entry % 8 == 7) {
      WriteFile("info.arc", bytes);
      const u32 info = Guarded(sizeof(ArchiveInfo));
      env.Call<u32>(address::kLoadArchiveInfo, env.AddText("game:/data/info.arc"), info);
      CheckGuard(info, sizeof(ArchiveInfo));
      return;
    }
    const u32 handle = OpenArchive(bytes, "f.arc");
    if (handle == 0) return;
    const u32 reader = ReaderOver(handle);
    switch (entry % 8) {
      case 0: {
        const u32 array = world.Alloc(world.ArenaOf(heap), 8);
        g.Write<u32>(array, 0);
        g.Write<u32>(array + 4, 0);
        env.Call(address::kLoadOwnedPtrArray, array, reader);
        break;
      }
      case 1:
        env.Call(address::kReadObjectList, handle, heap);
        break;
      case 2:
        for (int i = 0; i < 8; ++i) env.Call(address::kReadObjectFromHeap, reader, heap);
        break;
      case 3: {
        const u32 host = env.Call<u32>(address::kCoreClassCCreate, heap, 0u);
        if (host != 0) env.Call<u32>(address::kCoreClassCLoad, host, handle, heap);
        break;
      }
      case 4: {
        const u32 object = NewThing();
        env.Call<u32>(address::kLoadNameAndFlags, object, handle, heap);
        break;
      }
      case 5: {
        const u32 table = Guarded(sizeof(LanguageTable));
        env.Call(address::kLanguageTableConstruct, table, 0u);
        env.Call<u32>(address::kLanguageTableLoad, table, handle);
        CheckGuard(table, sizeof(LanguageTable));
        break;
      }
      case 6: {
        const u32 text = Guarded(sizeof(ObjectName));
        env.Call(address::kChunkReaderReadString, text, reader);
        CheckGuard(text, sizeof(ObjectName));
        env.Call(address::kSkipObjectList, reader);
        break;
      }
    }
    if (!world.Check(world.ArenaOf(heap)).empty()) __builtin_trap();
    env.Call(address::kStreamHandleClose, handle, false);
  }
};

}  // namespace
}  // namespace corvale::guest::core

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  corvale::guest::core::ArchiveWorld world;
  world.Run(data, size);
  return 0;
}
