// The element-target record: its version-1 chunk over the family part's
// version-2 chunk (other versions and a refused first part passed over with
// the target kept), its sized form, and its deletion with owned and
// borrowed elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/element_target_record.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// kEnd is 4660 in decimal, the number in the "seek 4660" log entries below.
constexpr u32 kStream = 0x5000, kHeap = 0x6000, kEnd = 0x1234;

// The faked routines append to one log, so a test compares the whole order of calls and not just
// their results. They read `version`, `first_part` and `end` when they are called, so a test can
// change these between loads.
class ElementTargetRecordTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    // Fills in the reader that the load passes in r3. The version and end words set here are what
    // the load then acts on.
    env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBegin), "begin").Does([this](PPCContext& c, u8*) {
      core::ChunkReader& r = g.At<core::ChunkReader>(c.r3.u32);
      r.handle = c.r4.u32;
      r.end = end;
      r.version = version;
      log.push_back("begin");
    });
    env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEnd), "end").Does([this](PPCContext&, u8*) {
      log.push_back("end");
    });
    StreamWithSeeks(kStream, log);
    env.FakeAt(AddressOf(guest::script::routine::LoadVersion2Object), "first part").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, kStream);
      EXPECT_EQ(c.r5.u32, kHeap);
      log.push_back("first part");
      // The load takes 0 here as a refusal, and then seeks to the chunk's end without reading the
      // target.
      c.r3.u64 = first_part;
    });
    env.FakeAt(AddressOf(guest::script::routine::LoadChunkWithObjectRecord), "target").Does([this](PPCContext& c, u8*) {
      // The offset from the record is logged, not the address, so the expected text does not
      // depend on where the record was allocated.
      log.push_back("target +" + std::to_string(c.r3.u32 - record));
      g.Write<u32>(c.r3.u32, 0x01020304);
    });
    record = env.Alloc(40);
    // A marker at the target's place: it survives only if the target routine was not run.
    g.Write<u32>(record + 32, 0xAAAAAAAA);
  }
  u32 version = 1, first_part = 1, record = 0, end = kEnd;
  std::vector<std::string> log;
};

TEST_F(ElementTargetRecordTest, OnlyVersion1WithItsFirstPartLoadsTheTarget) {
  struct Case {
    u32 version, first_part, result;
    std::vector<std::string> log;
  };
  // The reader is closed even when the chunk is passed over, and the first part is not tried for
  // another version.
  const std::vector<std::string> skipped = {"begin", "seek 4660", "end"};
  const Case cases[] = {
      {1, 1, 1, {"begin", "first part", "target +32", "end"}},
      {1, 0, 0, {"begin", "first part", "seek 4660", "end"}},
      {2, 1, 0, skipped},
      {0, 1, 0, skipped},
  };
  for (const Case& c : cases) {
    // The label packs both inputs: version 2 with first part 1 shows as 21.
    SCOPED_TRACE(c.version * 10 + c.first_part);
    version = c.version;
    first_part = c.first_part;
    log.clear();
    // The first case overwrites the marker, so without this reset the refused cases after it would
    // find 0x01020304.
    g.Write<u32>(record + 32, 0xAAAAAAAA);
    EXPECT_EQ(ElementTargetRecordLoad(g, record, kStream, kHeap), c.result);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(g.Read<u32>(record + 32), c.result != 0 ? 0x01020304u : 0xAAAAAAAAu);
  }
}

// A refused chunk whose end word lies before the stream's position or past
// its file ends the file rather than moving the stream back.
TEST_F(ElementTargetRecordTest, ARefusedChunkWithADamagedEndWordEndsTheFile) {
  version = 2;
  stream_position = 0x2000;
  // The stream stands at 8192. An end of 12288 lies ahead and one of 8192 is the position itself,
  // so both are used as they are. 0x1FFF is one byte behind and 0x10001 one byte past 65536, so
  // both seek to 65536 instead.
  const struct {
    u32 end;
    const char* seek;
  } cases[] = {{0x3000, "seek 12288"}, {0x2000, "seek 8192"}, {0x1FFF, "seek 65536"}, {0x10001, "seek 65536"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    end = c.end;
    log.clear();
    EXPECT_EQ(ElementTargetRecordLoad(g, record, kStream, kHeap), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", c.seek, "end"}));
  }
}

TEST_F(ElementTargetRecordTest, TheSizedFormNestsTheTargetsObjectAfterTheFirstPart) {
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized), "begin sized").Does([this](PPCContext& c, u8*) {
    g.At<core::ChunkReader>(c.r3.u32).handle = c.r4.u32;
    // Outer and inner chunk log the same word; the nesting shows in the order, with both "end
    // sized" entries last.
    log.push_back("sized");
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized), "end sized").Does([this](PPCContext& c, u8*) {
    log.push_back("end sized");
    c.r3.u64 = 1;
  });
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedViaVirtual), "first part").Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, record);
    log.push_back("first part");
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget), "handle").Does([this](PPCContext& c, u8*) {
    // The nested chunk's handle is read at +36, one word after the +32 that the version-1 load
    // fills.
    log.push_back("handle +" + std::to_string(c.r3.u32 - record));
  });
  ElementTargetRecordLoadSized(g, record, kStream);
  EXPECT_EQ(log, (std::vector<std::string>{"sized", "first part", "sized", "handle +36", "end sized", "end sized"}));
  EXPECT_EQ(g.Read<u32>(record + 32), 0xAAAAAAAAu);
}

TEST_F(ElementTargetRecordTest, DeletionReleasesOnlyAnOwnedElementAndFreesWithBit0) {
  std::vector<u32> deleted, freed;
  FakeFunction& destroy = env.AddFake("element delete").Does([&](PPCContext& c, u8*) {
    deleted.push_back(c.r3.u32);
    c.r3.u64 = c.r3.u32;
  });
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free").Does([&](PPCContext& c, u8*) {
    // The free is only recorded, so the object's words can still be read after a deletion with bit
    // 0 set.
    freed.push_back(c.r3.u32);
  });
  for (const bool owned : {true, false}) {
    for (const u32 flags : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << (owned ? "owned" : "borrowed") << ", flags " << flags);
      deleted.clear();
      freed.clear();
      // The element's deletion is expected through entry 9 of its virtual table.
      const u32 element = Object({{9, &destroy}});
      const u32 object = env.Alloc(40);
      // Both words start with markers, so the last two checks prove that the deletion rewrote
      // them.
      g.Write<u32>(object, 0x11111111);
      g.Write<u32>(object + 8, 0x22222222);
      // Bit 0 of the word at +28 marks a borrowed element: one at 0x4000 is stored as 0x4000 when
      // owned and as 0x4001 when borrowed.
      g.Write<u32>(object + 28, owned ? element : (element | 1));
      // The object's address is returned in either case, even when it has been freed.
      EXPECT_EQ(ElementTargetRecordDelete(g, object, flags), object);
      EXPECT_EQ(deleted, owned ? std::vector<u32>{element} : std::vector<u32>{});
      EXPECT_EQ(freed, flags != 0 ? std::vector<u32>{object} : std::vector<u32>{});
      EXPECT_EQ(g.Read<u32>(object), 0x820009D4u);
      EXPECT_EQ(g.Read<u32>(object + 8), 0x820009D4u);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script
