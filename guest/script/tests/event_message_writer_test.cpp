// The event message writer over the core's real bit stream, read back field
// by field in the order the message's reader takes them: the target
// reference, the event key, the float parameters, then the event arguments
// (a reference-and-transform record).
#include <gtest/gtest.h>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/flow/event_messages.h"
#include "guest/script/routines.h"
#include "guest/script/tests/id_objects_fixture.h"

namespace corvale::guest::script::flow {
namespace {

// Each case builds a message in guest memory, has EventMessageWrite put it on the fixture's bit
// stream, then rewinds the stream and reads it into a second message. The stream's cursor is the
// shared state: a reader starts where the one before it stopped, so the read calls must keep the
// writer's order. The writer's final cursor is compared at the end, which catches a reader that
// takes too few or too many bits.
class EventMessageWriterTest : public IdObjectsTest {
 protected:
  u32 Object(u32 slot, u32 id) { return IdObjectsTest::Object(slot, id, 0x30); }
  u32 Message() {
    const u32 m = env.Alloc(sizeof(EventMessage));
    // Tags each word with its offset, so a field that no reader stores does not pass for a 0.
    for (u32 at = 0; at < sizeof(EventMessage); at += 4) g.Write<u32>(m + at, 0xEE000000 + at);
    return m;
  }
};

TEST_F(EventMessageWriterTest, ReadsBackInTheReadersOrder) {
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
  const u32 target = Object(3, 0x300), keyed = Object(4, 0x400), param = Object(5, 0x500);
  struct Case {
    const char* name;
    u32 target;  // written
    u32 back;    // read again
  } cases[] = {
      {"live target", target, target},
      {"no target", 0, 0},
      {"stale target", target + 0x10000, 0},
  };
  // The stale handle differs from the live one only above its low 16 bits, and must come back as
  // 0, just like no target.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const u32 sent = Message();
    EventMessage& m = g.At<EventMessage>(sent);
    m.target = k.target;
    m.key[0] = keyed;
    m.key[1] = 0x2A;
    for (u32 i = 0; i < 4; ++i) m.floats.params[i] = 0.5f + static_cast<float>(i);
    m.floats.value_a[0] = param;
    m.floats.value_a[1] = 7;
    m.floats.value_b[0] = 0;
    m.floats.value_b[1] = 1;
    // The arguments: the target as a shared object, no transform, a text.
    for (u32 i = 0; i < 5; ++i) m.args[i] = 0;
    // The arguments name the target by object pointer, taken from slot 3 of the handle table,
    // where m.target holds a handle.
    m.args[0] = k.back != 0 ? g.Read<u32>(guest::core::title::kHandleTable + 4 * 3) : 0;
    const u32 text = env.Alloc(6);
    g.Write<u16>(text, 0x263A);
    g.Write<u16>(text + 2, 0x0021);
    g.Write<u16>(text + 4, 0);
    m.args[5] = text;
    g[stream].cursor = 0;
    EventMessageWrite(g, sent, stream.address);
    const s32 written = g[stream].cursor;

    const u32 got = Message();
    g[stream].cursor = 0;
    g.Call(guest::core::routine::BitStreamReadObjectRef, got + 4, stream);
    g.Call(guest::script::routine::HandleRefReadBits, stream, got + 8);
    g.Call(guest::script::routine::FloatParamRecordReadBits, Ptr<FloatParamRecord>(got + 16), stream);
    const EventMessage& r = g.At<EventMessage>(got);
    EXPECT_EQ(u32{r.target}, k.back);
    EXPECT_EQ(u32{r.key[0]}, keyed);
    EXPECT_EQ(u32{r.key[1]}, 0x2Au);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(float{r.floats.params[i]}, 0.5f + static_cast<float>(i));
    EXPECT_EQ(u32{r.floats.value_a[0]}, param);
    EXPECT_EQ(u32{r.floats.value_a[1]}, 7u);
    EXPECT_EQ(u32{r.floats.value_b[1]}, 1u);
    // The arguments last, as a reference-and-transform record.
    const u32 args = got + offsetof(EventMessage, args), letters = env.Alloc(2 * 128);
    g.Write<u32>(args + 16, 0);
    // The reader stores the text through this pointer, so it must be real before the call; the
    // fill pattern would send the letters to a wild address.
    g.Write<u32>(args + 20, letters);
    g.Call(guest::script::routine::ReadRefTransformRecord, args, u32{stream.address});
    EXPECT_EQ(g[stream].cursor, written);
    EXPECT_EQ(g.Read<u32>(args), u32{m.args[0]});
    // Apart from +16, cleared above, these words held the fill, so their zeros were stored by the
    // reader.
    for (const u32 at : {4u, 8u, 12u, 16u}) EXPECT_EQ(g.Read<u32>(args + at), 0u) << at;
    EXPECT_EQ(g.Read<u16>(letters), 0x263Au);
    EXPECT_EQ(g.Read<u16>(letters + 2), 0x0021u);
    EXPECT_EQ(g.Read<u16>(letters + 4), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::script::flow
