/*
 * Checks a 96-byte configuration record in guest memory through its whole life: construction,
 * copying, loading from an archive and destruction. The tests call the guest routines, several by
 * bare address, and read the results through a host view of the same memory. One title global
 * names the record constructed last, and destroying a record clears it. Assignment first asks the
 * source for its type through table slot 0, so the table set up by the fixture has to be in place
 * before a record is copied.
 */
#include <gtest/gtest.h>

#include <string>

#include "guest/app/tests/net_fixture.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/classes.h"
#include "runtime/kernel/kernel.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::app::net {
namespace {

constexpr u32 kVtable = 0x820184C4;

class NetConfigTest : public NetTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());  // type registration locks
    ASSERT_TRUE(created) << created.error().message;
    kernel_ = std::move(*created);
    env.PutTitleText(0x820184BC, "first");
    env.PutTitleText(0x820184B4, "second");
    // The record's table has one entry, the routine that answers the type query.
    env.PutTitleVtable(kVtable, {0x822667C8});
  }
  u32 Make() {
    // The 16 bytes past the record and the 0xCC fill serve as a guard: a write past the end shows
    // at +96, and a field the constructor skips keeps 0xCC instead of a lucky zero.
    const u32 object = env.Alloc(96 + 16);
    std::memset(g.Host(object), 0xCC, 96 + 16);
    env.Call(AddressOf(guest::app::routine::NetConfigConstruct), object, 0x1234u);
    return object;
  }
  // Refers straight into guest memory, so a reference taken once shows what later guest calls
  // write.
  NetConfig& Config(u32 object) { return g.At(Ptr<NetConfig>(object)); }
  std::unique_ptr<qel::kernel::Kernel> kernel_;
};

TEST_F(NetConfigTest, ConstructsItsDefaultsAndPublishesItself) {
  const u32 a = Make();
  const NetConfig& c = Config(a);
  EXPECT_EQ(c.vtable, kVtable);
  EXPECT_EQ(c.owner, 0x1234u);
  EXPECT_EQ(c.number_a, 101u);
  EXPECT_EQ(c.number_b, 9876);
  EXPECT_EQ(c.buffer_size, 0x4000u);
  EXPECT_EQ(c.flag, 0);
  EXPECT_EQ(c.word_c, 0u);
  EXPECT_EQ(c.word_d, 0x29000u);
  EXPECT_STREQ(c.text1, "first");
  EXPECT_STREQ(c.text2, "second");
  EXPECT_EQ(g.Read<u32>(guest::core::title::kLiveNetConfig), a);
  const u32 b = Make();
  EXPECT_EQ(g.Read<u32>(guest::core::title::kLiveNetConfig), b);

  auto& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
  EXPECT_EQ(env.Call<u32>(0x82265F58, a, 0u), a);  // the older one: withdraws all the same
  EXPECT_EQ(g.Read<u32>(guest::core::title::kLiveNetConfig), 0u);
  // Destruction leaves a different table in the object, whose memory can still be read because
  // flag 0 frees nothing.
  EXPECT_EQ(g.Read<u32>(a), 0x820009D4u);
  EXPECT_EQ(Config(a).number_a, 101u) << "flag 0 keeps the memory";
  EXPECT_TRUE(free.calls().empty());
  // Destroying the older record has already cleared the global. It is set again so that the second
  // destruction has something to clear.
  g.Write<u32>(guest::core::title::kLiveNetConfig, b);
  env.Call(0x82265F58, b, 1u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kLiveNetConfig), 0u);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], b);
}

TEST_F(NetConfigTest, CopiesAndAssignsOnlyFromANetConfig) {
  const u32 a = Make();
  const u32 b = Make();
  NetConfig& s = Config(a);
  s.number_a = 7;
  s.number_b = 8;
  s.buffer_size = 9;
  s.flag = 1;
  s.word_c = 10;
  s.word_d = 11;
  // All 32 bytes are filled, so a copy that stops at a terminator or adds one would not match.
  std::memset(s.text1, 'x', 32);  // no terminator
  std::memset(s.text2, 'y', 32);
  env.Call(0x82266788, b, a);
  const NetConfig& d = Config(b);
  EXPECT_EQ(d.vtable, kVtable);
  EXPECT_EQ(d.owner, 0x1234u);
  EXPECT_EQ(d.number_a, 7u);
  EXPECT_EQ(d.number_b, 8);
  EXPECT_EQ(d.buffer_size, 9u);
  EXPECT_EQ(d.flag, 1);
  EXPECT_EQ(d.word_c, 10u);
  EXPECT_EQ(d.word_d, 11u);
  EXPECT_EQ(std::string(d.text1, 32), std::string(32, 'x'));
  EXPECT_EQ(std::string(d.text2, 32), std::string(32, 'y'));
  EXPECT_EQ(g.Read<u8>(b + 96), 0xCC) << "nothing past the record";

  // The type check hands back its argument if the type fits, and 0 for a null or an object whose
  // slot 0 answers 0.
  EXPECT_EQ(env.Call<u32>(0x82266738, a), a);
  EXPECT_EQ(env.Call<u32>(0x82266738, 0u), 0u);
  const u32 other = env.Alloc(8);
  const u32 other_vtable = env.Alloc(4);
  g.Write<u32>(other_vtable, env.AddFake("other type").Returns(0).address());
  g.Write<u32>(other, other_vtable);
  EXPECT_EQ(env.Call<u32>(0x82266738, other), 0u);
  env.Call(0x82266788, b, other);
  EXPECT_EQ(d.number_a, 7u) << "a refused source copies nothing";
}

TEST_F(NetConfigTest, LoadsVersionsOneAndTwoAndStepsOverOthers) {
  kernel_.reset();  // the archive files bring their own
  core::testing::ArchiveFiles files(env, "net-config");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  // Writes one chunk whose values all depend on k, so each load can be told apart: k = 1 gives
  // 0x101, 0x201 and texts of 'b' and 'B'. Only version 2 has the word 0x400 + k.
  auto fields = [&](u32 version, u32 k) {
    const size_t c = w.Begin(version);
    w.Word(0x100 + k);
    w.Half(static_cast<u16>(0x200 + k));
    w.Word(0x300 + k);
    w.Byte(5);  // any non-zero byte is true
    if (version == 2) w.Word(0x400 + k);
    w.Word(0x500 + k);
    for (int i = 0; i < 32; ++i) w.Byte(static_cast<u8>('a' + k));
    for (int i = 0; i < 32; ++i) w.Byte(static_cast<u8>('A' + k));
    w.End(c);
  };
  fields(2, 1);
  fields(1, 2);
  fields(3, 3);
  const size_t zero = w.Begin(0);
  w.Word(0xBAD0);
  w.End(zero);
  // Follows the last chunk. It can be read as the next word only if each load, refused ones
  // included, moved the stream to the end of its chunk.
  w.Word(0x5E5E5E5E);
  const u32 stream = files.OpenArchive(w.bytes, "config.arc");
  ASSERT_NE(stream, 0u);

  const u32 object = Make();
  const NetConfig& c = Config(object);
  EXPECT_EQ(g.CallVirtual<u32>(object, 0, 0u) != 0, true);  // slot 0 answers the type
  // The result is in the low byte, so the rest of the register is masked off.
  EXPECT_EQ(env.Call<u32>(0x82264F08, object, stream) & 0xFF, 1u);
  EXPECT_EQ(c.number_a, 0x101u);
  EXPECT_EQ(c.number_b, 0x201);
  EXPECT_EQ(c.buffer_size, 0x301u);
  EXPECT_EQ(c.flag, 1);
  EXPECT_EQ(c.word_c, 0x401u);
  EXPECT_EQ(c.word_d, 0x501u);
  EXPECT_EQ(std::string(c.text1, 32), std::string(32, 'b'));
  EXPECT_EQ(std::string(c.text2, 32), std::string(32, 'B'));
  EXPECT_EQ(g.Read<u8>(object + 96), 0xCC);

  EXPECT_EQ(env.Call<u32>(0x82264F08, object, stream) & 0xFF, 1u);
  EXPECT_EQ(c.number_a, 0x102u);
  EXPECT_EQ(c.word_c, 0x401u) << "version 1 has no word C";
  EXPECT_EQ(c.word_d, 0x502u);
  EXPECT_EQ(std::string(c.text2, 32), std::string(32, 'C'));

  // Versions 3 and 0 are refused in turn, and the record keeps what version 1 gave it.
  EXPECT_EQ(env.Call<u32>(0x82264F08, object, stream) & 0xFF, 0u);
  EXPECT_EQ(env.Call<u32>(0x82264F08, object, stream) & 0xFF, 0u);
  EXPECT_EQ(c.number_a, 0x102u);
  EXPECT_EQ(env.Call<u32>(0x82264E60, object, stream) & 0xFF, 1u);  // the sized form reads no field
  GuestFrame frame(g, 32);
  // The reader is built by hand in the frame, with the stream as its first word; the value read
  // goes to +24, clear of it.
  g.Write<u32>(frame.Locals(), stream);
  env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), frame.Locals(), frame.Locals() + 24);
  EXPECT_EQ(g.Read<u32>(frame.Locals() + 24), 0x5E5E5E5Eu);
}

}  // namespace
}  // namespace corvale::guest::app::net
