// The handle-member Loads of the Class624 family's value objects over chunk
// files that the test writes, read by the core runtime's real stream and
// chunk reader: every version, the base level refusing, and the sized form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world {
namespace {

// Writes small chunk files, opens them as archives and runs guest Load routines on them by
// address, then checks three things: the answer, the words that landed in the object, and where
// the stream stands afterwards. The stream and chunk reader are real, while the base-level Load
// and the object-reference read are fakes set up in the fixture. The sized forms read no file
// here: their begin, end and member routines are replaced by fakes that append to a journal, so
// the order of visits is what gets compared.
constexpr u32 kLoadV1 = 0x820E8A48;
constexpr u32 kLoadV4 = 0x820EC240;
constexpr u32 kLoadSized = 0x820E8BC0;
constexpr u32 kRootObjectLoad = 0x820A7840;
// Filled into an object before a Load, so a field the Load left alone can be told from one it
// wrote. None of the words put into the chunk images equals it.
constexpr u32 kUntouched = 0x0B0B0B0B;

class WorldClassLoadsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    // The lambda holds the fixture by pointer, so a case can change base_answer between two Loads
    // without installing the fake again. The context is recorded before the answer is set, which
    // means a refusing base level is still seen to have been asked.
    env.FakeAt(kRootObjectLoad).Does([this](PPCContext& c, u8*) {
      base_contexts.push_back(c.r5.u32);
      c.r3.u64 = base_answer;
    });
    // The object reference's record is one word here, read through the reader.
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* base) {
      // The fake receives the target address in r3 and the reader in r4, and ReadU32 takes them
      // the other way round. Going through the real reader moves the stream by the four bytes of
      // the chunk's one word and stores that word at the target, here object + 8.
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
  }
  // The archive handle is the address of a word that holds the stream, so the stream has to be
  // read out of it before Stream_Tell can be asked. Closing a file at the end of each case does
  // the same.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  u32 Object() {
    const u32 object = env.Alloc(12);
    for (u32 i = 0; i < 12; i += 4) g.Write<u32>(object + i, kUntouched);
    return object;
  }

  core::testing::ArchiveFiles files{env, "world-loads"};
  // Gives each archive its own file name within a test, since the loops open several files from
  // the one ArchiveFiles.
  unsigned opened = 0;
  u32 base_answer = 1;
  std::vector<u32> base_contexts;
};

TEST_F(WorldClassLoadsTest, EachVersionedLoadReadsItsVersionAndSkipsEveryOther) {
  struct Case {
    u32 load;
    u32 version;
    u32 base;  // what RootObject::Load answers
    bool read;
  };
  const Case cases[] = {
      {kLoadV1, 1, 1, true}, {kLoadV1, 0, 1, false}, {kLoadV1, 2, 1, false}, {kLoadV1, 1, 0, false},
      {kLoadV4, 4, 1, true}, {kLoadV4, 3, 1, false}, {kLoadV4, 1, 1, false}, {kLoadV4, 5, 1, false},
  };
  for (const Case& c : cases) {
    core::testing::Writer image;
    image.Header();
    const size_t end_word = image.Begin(c.version);
    image.Word(0x12345678);
    image.End(end_word);
    // The four bytes before the image's current end are the chunk's trailer. If the image is N
    // bytes long here, end is N - 4, and the Load must leave the stream at end + 4 = N, where the
    // next word, 0xFEEDFACE, begins.
    const u32 end = static_cast<u32>(image.bytes.size()) - 4;
    image.Word(0xFEEDFACE);
    const u32 handle = files.OpenArchive(image.bytes, "c" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 object = Object();
    base_answer = c.base;
    base_contexts.clear();
    EXPECT_EQ(env.Call<u32>(c.load, object, handle, 0xC0u), c.read ? 1u : 0u) << c.load << " v" << c.version;
    // The reference field is the last of the three words. A wrong version and a refusing base
    // level both have to leave it at the marker, and the stream must still be moved past the whole
    // chunk in those cases, so that whatever follows can be read.
    EXPECT_EQ(g.Read<u32>(object + 8), c.read ? 0x12345678u : kUntouched) << c.load << " v" << c.version;
    EXPECT_EQ(g.Read<u32>(object), kUntouched);
    EXPECT_EQ(Tell(handle), end + 4) << "the chunk's end and its trailer, nothing past them";
    // Only the version-1 Load has a base level, and it gets the third argument.
    const bool base_asked = c.load == kLoadV1 && c.version == 1;
    // The version is compared before the base level is asked: for version 0 or 2 the list stays
    // empty. With version 1 and a base answer of 0 the list holds 0xC0 although the Load as a
    // whole answers 0.
    EXPECT_EQ(base_contexts, base_asked ? std::vector<u32>{0xC0} : std::vector<u32>{}) << c.load << " v" << c.version;
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
}

TEST_F(WorldClassLoadsTest, TheSizedFormNestsAnEmptyBaseBlockBeforeTheHandle) {
  std::vector<std::string> journal;
  std::vector<u32> readers;
  auto track = [&](u32 at, const char* name) {
    // The name is captured by value because it is a parameter of track, which has returned by the
    // time the fake runs. The journal and the reader list outlive the fakes' calls and are shared
    // by reference.
    env.FakeAt(at).Does([&, name](PPCContext& c, u8*) {
      journal.push_back(name);
      readers.push_back(c.r3.u32);
      // Begin and end get their reader in r3, but the handle routine gets the target in r3 and the
      // reader in r4. The entry just pushed is therefore corrected to r4, and the target address
      // is added to the journal text.
      if (std::string(name) == "handle") readers.back() = c.r4.u32, journal.back() += " " + std::to_string(c.r3.u32);
    });
  };
  track(AddressOf(guest::core::routine::ChunkReaderBeginSized), "begin");
  track(AddressOf(guest::core::routine::ChunkReaderEndSized), "end");
  track(AddressOf(guest::core::routine::SerializeHandleTarget), "handle");
  const u32 object = Object();
  env.Call(kLoadSized, object, 0x4000u);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin", "begin", "end", "handle " + std::to_string(object + 8), "end"}));
  ASSERT_EQ(readers.size(), 5u);
  // Two different readers are needed because the outer block is still open while the inner one
  // begins and ends.
  EXPECT_NE(readers[0], readers[1]);
  EXPECT_EQ(readers[2], readers[1]) << "the inner block closes first";
  EXPECT_EQ(readers[3], readers[0]) << "the handle goes with the outer block";
  EXPECT_EQ(readers[4], readers[0]);
}

}  // namespace
}  // namespace corvale::guest::world

namespace corvale::guest::world {
namespace {

TEST_F(WorldClassLoadsTest, TheHandlePairRecordLoadsVersionOneWithoutABaseLevel) {
  for (const u32 version : {1u, 2u, 0u}) {
    core::testing::Writer image;
    image.Header();
    const size_t end_word = image.Begin(version);
    // Each word repeats the digits of the decimal offset it must land at: 0x68686868 at +68,
    // 0x72727272 at +72 and 0x56565656 at +56. The file order is thus not the order of the fields
    // in memory.
    image.Word(0x68686868);
    image.Word(0x72727272);
    image.Word(0x56565656);
    image.End(end_word);
    const u32 end = static_cast<u32>(image.bytes.size()) - 4;
    const u32 handle = files.OpenArchive(image.bytes, "p" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 object = env.Alloc(80);
    for (u32 at = 0; at < 80; at += 4) g.Write<u32>(object + at, kUntouched);
    EXPECT_EQ(env.Call<u32>(0x820FE738, object, handle, 0xC0u), version == 1 ? 1u : 0u) << version;
    const bool read = version == 1;
    EXPECT_EQ(g.Read<u32>(object + 68), read ? 0x68686868u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 72), read ? 0x72727272u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 56), read ? 0x56565656u : kUntouched);
    EXPECT_EQ(Tell(handle), end + 4);
    EXPECT_TRUE(base_contexts.empty());
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
}

TEST_F(WorldClassLoadsTest, SizedFormsVisitTheirMembersInOrder) {
  std::vector<std::string> journal;
  // The fifth register carries the version the block is written under, which ties each sized form
  // to the version its Load accepts: 1 for the handle pair, 4 for the single handle.
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([&](PPCContext& c, u8*) {
    journal.push_back("begin " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([&](PPCContext&, u8*) { journal.push_back("end"); });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8*) {
    journal.push_back("handle " + std::to_string(c.r3.u32));
  });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    journal.push_back("hook " + std::to_string(c.r3.u32));
  });
  const u32 object = env.Alloc(80);
  env.Call(0x820FE6D8, object, 0x4000u);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin 1", "handle " + std::to_string(object + 68),
                                               "handle " + std::to_string(object + 72),
                                               "hook " + std::to_string(object + 56), "end"}));
  journal.clear();
  env.Call(0x820EC1F8, object, 0x4000u);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin 4", "handle " + std::to_string(object + 8), "end"}));
}

}  // namespace
}  // namespace corvale::guest::world

namespace corvale::guest::world {
namespace {

TEST_F(WorldClassLoadsTest, Class766LoadsItsNameChunkThenItsElements) {
  std::vector<std::string> journal;
  u32 name_answer = 1;
  env.FakeAt(0x82099CC0).Does([&](PPCContext& c, u8*) {
    journal.push_back("name " + std::to_string(c.r3.u32));
    c.r3.u64 = name_answer;
  });
  env.FakeAt(0x8209A7F8).Does([&](PPCContext& c, u8* base) {
    journal.push_back("elements " + std::to_string(c.r3.u32));
    Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);  // one word stands for them
  });
  struct Case {
    u32 version;
    u32 name;
    bool read;
  };
  for (const Case& c : {Case{1, 1, true}, Case{1, 0, false}, Case{2, 1, false}}) {
    core::testing::Writer image;
    image.Header();
    const size_t end_word = image.Begin(c.version);
    image.Word(0x52525252);
    image.End(end_word);
    const u32 end = static_cast<u32>(image.bytes.size()) - 4;
    const u32 handle = files.OpenArchive(image.bytes, "n" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 object = env.Alloc(64);
    g.Write<u32>(object + 52, kUntouched);
    name_answer = c.name;
    journal.clear();
    EXPECT_EQ(env.Call<u32>(0x820FBBD0, object, handle, 0xC0u), c.read ? 1u : 0u);
    std::vector<std::string> expected;
    // The name chunk is asked for only after the version matches, and the elements only after the
    // name answered non-zero. Version 1 with a name answer of 0 therefore journals the name alone,
    // and version 2 journals nothing.
    if (c.version == 1) expected.push_back("name " + std::to_string(object));
    if (c.read) expected.push_back("elements " + std::to_string(object + 52));
    EXPECT_EQ(journal, expected) << c.version << " " << c.name;
    EXPECT_EQ(g.Read<u32>(object + 52), c.read ? 0x52525252u : kUntouched);
    EXPECT_EQ(Tell(handle), end + 4);
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }

  journal.clear();
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([&](PPCContext& c, u8*) {
    journal.push_back("begin " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([&](PPCContext&, u8*) { journal.push_back("end"); });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    journal.push_back("hook " + std::to_string(c.r3.u32));
  });
  env.FakeAt(0x82097568).Does([&](PPCContext& c, u8*) { journal.push_back("array " + std::to_string(c.r3.u32)); });
  // The sized form does not go through the name routine faked above. It visits +48, then the array
  // at +52, then +60, all inside one block of version 1.
  const u32 object = env.Alloc(64);
  env.Call(0x820FBB58, object, 0x4000u);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin 1", "hook " + std::to_string(object + 48),
                                               "array " + std::to_string(object + 52),
                                               "hook " + std::to_string(object + 60), "end"}));
}

}  // namespace
}  // namespace corvale::guest::world
