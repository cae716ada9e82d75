// Fuzzes archives and their chunks: the input's first byte picks the loader
// (its low three bits) and whether the host class has its Load (bit 7 clear)
// or none (set), the rest is the archive file. Whatever the damage, the
// loaders stay inside the file and their destinations, no call goes to an
// address without a routine, and the heap's arena stays consistent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guest/core/testing/fuzz_loads.h"
#include "guest/core/language.h"
#include "guest/core/tests/graph_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

// Each input runs in a fresh ArchiveWorld that drives the test fixture by hand. Load registers a
// host class under this number, stores the bytes as a file and gives the chosen loader an open
// handle or a reader over it; the info loader gets a path instead. Destinations taken from guards_
// are checked right after their loader returns. For the handle-based loaders, the arena and the
// recorded traps are examined before the handle is closed.
constexpr u32 kHostClass = 950;

class ArchiveWorld : public graph_testing::GraphTest {
 public:
  // The test framework declares this pure virtual, so the class could not be instantiated without
  // it.
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    // No test runner is involved, so set-up and teardown are called directly, and teardown runs
    // even when set-up failed. Reading data[0] relies on the entry point having turned away empty
    // input.
    SetUp();
    if (!HasFatalFailure()) Load(data[0], std::vector<u8>(data + 1, data + size));
    TearDown();
  }

 private:
  core::testing::GuardedBlocks guards_{env, 32};

  void Load(u8 entry, const std::vector<u8>& bytes) {
    // The selector's parts are independent: 0x83 leaves the Load slot zero and picks case 3, which
    // calls the load routine directly and not through the table.
    const u32 load = entry & 0x80 ? 0 : AddressOf(guest::core::routine::CoreClassCLoad);
    env.PutTitleVtable(guest::core::title::kCoreClassCVtable,
                       {AddressOf(guest::core::routine::CoreClassCObjectType), 0, 0, 0, AddressOf(guest::core::routine::CoreClassCLoadSized),
                        load, 0x82100700, 0, 0, AddressOf(guest::core::routine::CoreClassCDeletingDestructor), 0,
                        AddressOf(guest::core::routine::CoreClassCVisitMembers), 0, name_changed.address()});
    env.Call<u32>(AddressOf(guest::core::routine::RegisterType), 0u, 0u, kHostClass, env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType)),
                  AddressOf(guest::core::routine::CoreClassCCreate), 0u, 0u, 0u);
    if (entry % 8 == 7) {
      WriteFile("info.arc", bytes);
      const u32 info = guards_.New(sizeof(ArchiveInfo));
      env.Call<u32>(AddressOf(guest::core::routine::LoadArchiveInfo), env.AddText("game:/data/info.arc"), info);
      guards_.Check(info, sizeof(ArchiveInfo));
      return;
    }
    const u32 handle = OpenArchive(bytes, "f.arc");
    // Bytes that do not open as an archive leave nothing to load and no handle to close.
    if (handle == 0) return;
    const u32 reader = ReaderOver(handle);
    switch (entry % 8) {
      case 0: {
        const u32 array = world.Alloc(world.ArenaOf(heap), 8);
        g.Write<u32>(array, 0);
        g.Write<u32>(array + 4, 0);
        env.Call(AddressOf(guest::core::routine::LoadOwnedPtrArray), array, reader);
        break;
      }
      case 1:
        env.Call(AddressOf(guest::core::routine::ReadObjectList), handle, heap);
        break;
      case 2:
        // All eight reads share one reader, so each starts where the one before left it.
        for (int i = 0; i < 8; ++i) env.Call(AddressOf(guest::core::routine::ReadObjectFromHeap), reader, heap);
        break;
      case 3: {
        const u32 host = env.Call<u32>(AddressOf(guest::core::routine::CoreClassCCreate), heap, 0u);
        if (host != 0) env.Call<u32>(AddressOf(guest::core::routine::CoreClassCLoad), host, handle, heap);
        break;
      }
      case 4: {
        const u32 object = NewThing();
        env.Call<u32>(AddressOf(guest::core::routine::LoadNameAndFlags), object, handle, heap);
        break;
      }
      case 5: {
        const u32 table = guards_.New(sizeof(LanguageTable));
        env.Call(AddressOf(guest::core::routine::LanguageTableConstruct), table, 0u);
        env.Call<u32>(AddressOf(guest::core::routine::LanguageTableLoad), table, handle);
        guards_.Check(table, sizeof(LanguageTable));
        break;
      }
      case 6: {
        const u32 text = guards_.New(sizeof(ObjectName));
        env.Call(AddressOf(guest::core::routine::ObjectNameReadFromChunk), text, reader);
        guards_.Check(text, sizeof(ObjectName));
        // Continues with the reader the name was read from, so the skip starts at whatever
        // position that read left.
        env.Call(AddressOf(guest::core::routine::SkipObjectList), reader);
        break;
      }
    }
    // The fuzzer notices crashes, not failed expectations, so a finding is turned into a trap.
    if (!world.Check(world.ArenaOf(heap)).empty() || !env.traps().empty()) __builtin_trap();
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
  }
};

}  // namespace
}  // namespace corvale::guest::core

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The selector byte is required; without it, data + 1 would lie beyond the end of the input.
  if (size == 0) return 0;
  corvale::guest::core::ArchiveWorld world;
  world.Run(data, size);
  return 0;
}
