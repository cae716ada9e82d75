#pragma once

// The graph world of the object tests: a binned heap whose root container
// holds one Class172 manager, a test class (id 900, and 901 derived from it)
// whose objects refer to one other object, load one word and keep no content
// of their own, a kernel with "game:" mounted on a temporary folder, and a
// writer of archive images.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "runtime/kernel/kernel.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core::graph_testing {

using testing::HeapTest;
using testing::Writer;

namespace fs = std::filesystem;
inline constexpr u32 kThingVtable = 0x82007000;
inline constexpr u32 kRefOffset = 88;   // test objects: the object they refer to
inline constexpr u32 kWordOffset = 92;  // test objects: the word their Load reads

// The shape of an object record: formats 0 and 1 name the class by the short
// id alone, format 2 adds the u32 class id; format 0 carries no load size;
// records of second-kind archives carry no name.
struct RecordForm {
  u32 class_id = 900;
  s16 format = 2;
  u32 load_size = 0;
  bool named = true;
};

// An object record of the test class with an optional body chunk.
inline void Record(Writer& w, u32 id_a, u32 id_b, bool body, u32 word, const RecordForm& form = {}) {
  w.Half(static_cast<u16>(form.class_id));
  w.Half(static_cast<u16>(form.format));
  if (form.format >= 2) w.Word(form.class_id);
  w.Word(id_a);
  w.Word(id_b);
  if (form.format >= 1) w.Word(form.load_size);
  if (form.named) w.Name("rec");
  w.Byte(body ? 1 : 0);
  if (body) {
    const size_t c = w.Begin(1);
    w.Word(word);
    w.End(c);
  }
}

class GraphTest : public HeapTest {
 protected:
  void SetUp() override {
    env.RestoreLinked(AddressOf(guest::core::routine::SharedBaseDynamicCast));
    ASSERT_TRUE(files.ready());

    heap = world.NewBinnedHeap(0x80000);
    thing_type = env.Call<u32>(address::kRegisterType, 0u, 0u, 900u, env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType)),
                               creator.address(), 0u, 0u, 0u);
    sub_type = env.Call<u32>(address::kRegisterType, 0u, 0u, 901u, thing_type, creator.address(), 0u, 0u, 0u);
    creator.Does([this](PPCContext& ctx, u8*) { ctx.r3.u64 = NewThing(ctx.r4.u32, ctx.r3.u32); });
    object_type.Returns(thing_type);
    destroy.Does([this](PPCContext& ctx, u8*) {
      const u32 object = ctx.r3.u32;
      deleted.push_back(object);
      env.Call(AddressOf(guest::core::routine::ManagedObjectDestroy), object);
      if (ctx.r4.u32 & 1) env.Call(AddressOf(guest::objects::routine::ObjectFree), object);
      ctx.r3.u64 = object;
    });
    own_content.Returns(0);
    env.PutTitleVtable(kThingVtable, {object_type.address(), 0, 0, 0, 0, 0x82100700, 0, 0, 0, destroy.address(), 0,
                                      0x82100600, 0, name_changed.address(), 0, own_content.address()});
    env.PutTitleVtable(guest::core::title::kCoreAuxVtable, {AddressOf(guest::core::routine::CoreAuxObjectType)});
    env.PutTitleVtable(guest::core::title::kRootVtable, {AddressOf(guest::core::routine::RootObjectObjectType)});
    serves.Returns(thing_type);
    consent.Returns(1);
    env.PutTitleVtable(guest::core::title::kClass172Vtable,
                       {AddressOf(guest::core::routine::Class172ObjectType), 0, 0, 0, 0, 0, 0, 0, 0, AddressOf(guest::core::routine::CoreAuxDeletingDestructor), 0,
                        AddressOf(guest::core::routine::CoreAuxVisitMembers), 0, serves.address(), 0, 0, consent.address()});
    // The container: its members are its children; it lists no sub-containers.
    env.PutTitleVtable(kContainerVtable, {AddressOf(guest::core::routine::CoreObjectObjectType), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0x82100800, 0, 0, 0, 0, 0, 0, no_subs.address()});
    container = world.Alloc(world.ArenaOf(heap), 128);
    std::memset(g.Host(container), 0, 128);
    g.Write<u32>(container, kContainerVtable);
    manager = env.Call<u32>(AddressOf(guest::core::routine::Class172Create), heap, container);
    g.At<Manager>(manager).persistent = 0;
    SetChildren(container, {manager});
    g.At<Heap>(heap).root = container;
  }

  u32 NewThing(u32 context = 0, u32 in_heap = 0) {
    const u32 object = world.Alloc(world.ArenaOf(in_heap ? in_heap : heap), 96);
    env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), object, context);
    g.Write<u32>(object, kThingVtable);
    g.Write<u32>(object + kRefOffset, 0);
    g.Write<u32>(object + kWordOffset, 0);
    return object;
  }
  void SetChildren(u32 owner, std::vector<u32> children) {
    const u32 data = env.Alloc(4 * static_cast<u32>(children.size()) + 16) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(children.size()) | 0xC0000000u);  // flag bits on top
    for (size_t i = 0; i < children.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), children[i]);
    g.Write<u32>(owner + kContainerChildrenOffset, data);
  }
  u32 Pair(u32 a, u32 b) {
    const u32 p = env.Alloc(8);
    g.Write<u32>(p, a);
    g.Write<u32>(p + 4, b);
    return p;
  }
  u32 Registered(u32 a, u32 b) {
    const u32 object = NewThing(0);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::RegisterManagedObject), manager, object, Pair(a, b), u8{0}, u8{0}), 1u);
    return object;
  }
  std::vector<u32> Ring() {
    std::vector<u32> out;
    const u32 head = g.At<Manager>(manager).head;
    for (u32 o = head; o != 0;) {
      out.push_back(o);
      o = g.At<ManagedObject>(o).ring_next;
      if (o == head) break;
    }
    return out;
  }

  void WriteFile(const std::string& name, const std::vector<u8>& bytes) { files.WriteFile(name, bytes); }
  u32 OpenArchive(const std::vector<u8>& bytes, const std::string& name = "") {
    return files.OpenArchive(bytes, name);
  }
  u32 ReaderOver(u32 handle) {
    const u32 reader = env.Alloc(sizeof(ChunkReader));
    g.Write<u32>(reader, handle);
    return reader;
  }
  // Reads an owned-pointer array (count, then each object) from the reader
  // into a new, empty array in the heap held with `context`; answers the
  // array's data.
  u32 LoadOwnedArray(u32 reader, u32 context) {
    const u32 array = world.Alloc(world.ArenaOf(heap), 8);
    g.Write<u32>(array, 0);
    g.Write<u32>(array + 4, context);
    env.Call(AddressOf(guest::core::routine::LoadOwnedPtrArray), array, reader);
    return g.Read<u32>(array);
  }
  u32 NextWord(u32 reader) {
    const u32 out = env.Alloc(8);
    env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), reader, out);
    return g.Read<u32>(out);
  }

  static constexpr u32 kContainerVtable = 0x82007200;
  testing::ArchiveFiles files{env, "core-graph"};
  const fs::path& folder = files.folder();
  u32 heap = 0;
  u32 thing_type = 0;
  u32 sub_type = 0;
  u32 container = 0;
  u32 manager = 0;
  std::vector<u32> deleted;
  testing::FakeFunction& creator = env.AddFake("creator");
  testing::FakeFunction& object_type = env.AddFake("object type");
  testing::FakeFunction& destroy = env.AddFake("deleting destructor");
  testing::FakeFunction& name_changed = env.AddFake("name changed");
  testing::FakeFunction& own_content = env.AddFake("own content");  // slot 15: no content of its own
  testing::FakeFunction& serves = env.AddFake("managed type");
  testing::FakeFunction& consent = env.AddFake("sweep consent");
  testing::FakeFunction& no_subs = env.AddFake("no sub-containers");
};

}  // namespace corvale::guest::core::graph_testing
