// Attachment holders: a host started in a holder's scope, every attached
// host restarted (rings of 3 and 250) and the owned objects deleted, the
// session and wait-frame starts, the camera-stack restart, the world-matrix
// update (filtered, unfiltered, busy records, stale handles, a ring longer
// than the collection), and Class130's holder matrix, flag change and
// destruction. The current holder and the script run mode come back as they
// were on every path.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/focus_host_fixture.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
namespace title = guest::core::title;
using Log = std::vector<std::string>;

// Size of one camera stack and the offset of the attachment holder inside it. Holder i lies at
// stacks + 18912 * i + 6208, so the third one is 44032 bytes into a block of five stacks.
constexpr u32 kStackSize = 18912, kStackHolder = 6208;

// Supplies one holder and replaces the routines that a host's start and update end in. Starts go
// to neighbours and other events to log, both as text lines that carry the state at the moment of
// the call. That is how a test sees values the code under test puts back before it returns.
class AttachmentHolderTest : public testing::FocusHostTest {
 protected:
  void SetUp() override {
    FocusHostTest::SetUp();
    // The block has to reach past the highest holder field used here, the float at +12632; 0x3200
    // is 12800 bytes.
    holder = env.Alloc(0x3200);
    names.emplace_back(holder, "holder");
    // The mode starts at 1 because ClearAttachments lowers it to 0 while it works. With 0 here,
    // neither the lowering nor the restoring could be told from doing nothing.
    env.PutTitle<u32>(title::kScriptRunMode, 1);
    env.FakeAt(AddressOf(elements::routine::IsFrontElementReady), "takes input").Does([this](PPCContext& c, u8*) {
      // The current holder and the flags at +112 are read inside the call, since both are back to
      // their earlier values once the update returns.
      Note(fmt::format("update {:08X} under {:08X} flags {:08X}", c.r3.u32, ui::CurrentAttachmentHolder(),
                       g.Read<u32>(holder + 112)));
      c.r3.u64 = 0;
    });
    env.FakeAt(AddressOf(ui::routine::WidgetPollSlotActivation), "poll").Returns(0);
    // A host's start is its close: journalled with the holder and run mode
    // it runs under.
    env.FakeAt(AddressOf(ui::routine::WidgetClose), "close").Does([this](PPCContext& c, u8*) {
      neighbours.push_back(Start(c.r3.u32, ui::CurrentAttachmentHolder(), g.Read<s32>(title::kScriptRunMode)));
    });
  }
  // `n` hosts in the holder's ring at +200 (through +484).
  std::vector<u32> Attach(u32 n) {
    // Builds a circular list: the holder's +200 names the first host and each host's +484 the next
    // one. For three hosts the links run h0, h1, h2 and back to h0; a single host links to itself.
    std::vector<u32> hosts;
    for (u32 i = 0; i < n; ++i) hosts.push_back(Host(fmt::format("h{}", i), holder));
    // With n = 0 the head is written as 0, the empty ring, and the link loop below does not run,
    // so the modulo by n is never evaluated.
    g.Write<u32>(holder + 200, hosts.empty() ? 0 : hosts[0]);
    for (u32 i = 0; i < n; ++i) g.Write<u32>(hosts[i] + 484, hosts[(i + 1) % n]);
    return hosts;
  }
  // Formats the same line that the fake close records. The default mode 0 is what a host sees
  // under ClearAttachments; starts that leave the run mode alone are expected with an explicit 1.
  std::string Start(u32 host, u32 under, s32 mode = 0) const {
    return fmt::format("close {:08X} under {:08X} run mode {}", host, under, mode);
  }
  u32 RunMode() { return g.Read<u32>(title::kScriptRunMode); }
  u32 holder = 0;
};

TEST_F(AttachmentHolderTest, AHostStartsWithItsHolderCurrentAndNoHostStartsNothing) {
  const u32 h = Host("h"), args = env.Alloc(32);
  // The fourth argument is the argument block, whose first word receives the host, and the fifth
  // is a scratch area. The start is expected in run mode 1, so this path does not hold scripts
  // back.
  env.Call(AddressOf(guest::script::routine::RunHostUnderHolder), holder, h, 0u, args, env.Alloc(96));
  EXPECT_EQ(neighbours, Log{Start(h, holder, 1)});
  EXPECT_EQ(g.Read<u32>(args), h);
  EXPECT_EQ(ui::CurrentAttachmentHolder(), 0u);
  neighbours.clear();
  // The marker replaces the host left by the first call. Without it, a call that wrote nothing and
  // a call that wrote the same word again would look alike.
  g.Write<u32>(args, 0xAAAA);
  env.Call(AddressOf(guest::script::routine::RunHostUnderHolder), holder, 0u, 0u, args, env.Alloc(96));
  EXPECT_TRUE(neighbours.empty());
  EXPECT_EQ(g.Read<u32>(args), 0xAAAAu) << "args are not written";

  // Its own screen, when it has one.
  ui::FocusHostStartUnderHolder(g, h);
  EXPECT_TRUE(neighbours.empty()) << "no screen";
  // No holder is passed to this start: the host's own screen field supplies it. While the field
  // was empty the same call started nothing.
  g.Write<u32>(h + ui::widget::kScreen, holder);
  ui::FocusHostStartUnderHolder(g, h);
  EXPECT_EQ(neighbours, Log{Start(h, holder, 1)});
}

TEST_F(AttachmentHolderTest, EveryAttachedHostIsStartedOnceInRingOrderWithScriptsHeldBack) {
  const std::vector<u32> hosts = Attach(3);
  // Starting the first takes the third out of the ring: the collection holds.
  g.Write<u32>(hosts[1] + 484, hosts[0]);
  // The link of h1 was pointed back at h0 before this call, so the walk meets its head again after
  // two hosts. h2 is not reached, although its own +484 still leads into the ring.
  env.Call(AddressOf(guest::script::routine::ClearAttachments), holder, 0u);
  EXPECT_EQ(neighbours, (Log{Start(hosts[0], holder), Start(hosts[1], holder)})) << "a ring of two now";
  // Puts the third host back, so the second call must find all three again; the earlier walk may
  // not have altered the links.
  g.Write<u32>(hosts[1] + 484, hosts[2]);
  neighbours.clear();
  env.Call(AddressOf(guest::script::routine::ClearAttachments), holder, 0u);
  EXPECT_EQ(neighbours, (Log{Start(hosts[0], holder), Start(hosts[1], holder), Start(hosts[2], holder)}));
  // Each start above was recorded in mode 0, so a 1 here shows that the mode was saved and
  // restored, not merely left alone.
  EXPECT_EQ(RunMode(), 1u);
  EXPECT_EQ(ui::CurrentAttachmentHolder(), 0u);
}

TEST_F(AttachmentHolderTest, ALongRingHas202HostsStarted) {
  const std::vector<u32> hosts = Attach(250);
  env.Call(AddressOf(guest::script::routine::ClearAttachments), holder, 0u);
  // The walk is cut off after 202 hosts: of h0 to h249, h0 to h201 are started and the last 48 are
  // not. The size is asserted, not just expected, because back() on an empty journal would be
  // undefined.
  ASSERT_EQ(neighbours.size(), 202u);
  EXPECT_EQ(neighbours.back(), Start(hosts[201], holder));
  EXPECT_EQ(RunMode(), 1u);
}

TEST_F(AttachmentHolderTest, OwnedObjectsAreDeletedOnRequestAndADeletionThatKeepsItsObjectStops) {
  const u32 first = env.Alloc(64), second = env.Alloc(64);
  names.emplace_back(first, "first");
  names.emplace_back(second, "second");
  g.Write<u32>(first + 500, second);  // the next owned object
  // Chooses how the faked deletion behaves: true moves the holder's list head on as a deletion
  // should, false leaves the head where it was.
  bool unlinks = true;
  env.FakeAt(AddressOf(guest::script::routine::DeleteInHeapScope), "delete").Does([&](PPCContext& c, u8*) {
    Note("delete" + Name(c.r3.u32) + fmt::format(" mode {}", RunMode()));
    // Takes the deleted object off the list by copying its next link to the head at +204.
    // ClearAttachments reads that head again after each deletion, so this write is what leads it
    // from the first object to the second and then to 0.
    if (unlinks) g.Write<u32>(holder + 204, g.Read<u32>(c.r3.u32 + 500));
  });
  g.Write<u32>(holder + 204, first);
  env.Call(AddressOf(guest::script::routine::ClearAttachments), holder, 0u);
  EXPECT_TRUE(log.empty()) << "not asked to delete";
  // 0x100 is nonzero as a word but has a low byte of 0, and it counts as no request. A test of the
  // full register would delete both objects here.
  env.Call(AddressOf(guest::script::routine::ClearAttachments), holder, 0x100u);
  EXPECT_TRUE(log.empty()) << "the flag's low byte";
  env.Call(AddressOf(guest::script::routine::ClearAttachments), holder, 1u);
  EXPECT_EQ(log, (Log{"delete first mode 0", "delete second mode 0"}));
  EXPECT_EQ(g.Read<u32>(holder + 204), 0u);
  // From here the head still names the first object after its deletion. The routine has to notice
  // that the head did not change and give up after one call; a plain loop until the head is 0
  // would never end.
  unlinks = false;
  g.Write<u32>(holder + 204, first);
  log.clear();
  env.Call(AddressOf(guest::script::routine::ClearAttachments), holder, 1u);
  EXPECT_EQ(log, Log{"delete first mode 0"}) << "stops instead of spinning";
  EXPECT_EQ(RunMode(), 1u);
}

TEST_F(AttachmentHolderTest, TheWaitFrameStepStartsItsHostAndPresentsOnRequest) {
  const u32 h = Host("h"), record = env.Alloc(16);
  env.FakeAt(AddressOf(guest::render::routine::PresentClearedFrames), "present").Does([this](PPCContext&, u8*) {
    // The presentation is written to the same journal as the host starts, so the case with both
    // also fixes their order: the host first, then the frames.
    neighbours.push_back("present");
  });
  struct Case {
    u32 host;
    u8 present;
    Log neighbours;
  };
  // The four combinations of a host at +0 and a present byte at +4. The two are independent:
  // either one works without the other, and with neither the step does nothing.
  for (const Case& k : {Case{0, 1, {"present"}}, Case{h, 0, {Start(h, title::kWaitScreenSource, 1)}},
                        Case{h, 1, {Start(h, title::kWaitScreenSource, 1), "present"}}, Case{0, 0, {}}}) {
    neighbours.clear();
    g.Write<u32>(record, k.host);
    g.Write<u8>(record + 4, k.present);
    ui::RunWaitFrameHostStep(g, record);
    EXPECT_EQ(neighbours, k.neighbours);
  }
}

TEST_F(AttachmentHolderTest, TheHeldAndTheReferencedHostsStartUnderTheGlobalHolder) {
  const u32 global = title::kWaitScreenSource;
  // All three hosts are created for the global holder, but only h1 and h2 are linked into its ring
  // below. The object of away therefore has a good handle that no attached host answers to.
  const u32 h1 = Host("h1", global), h2 = Host("h2", global), away = Host("away", global);
  g.Write<u32>(global + 200, h1);
  g.Write<u32>(h1 + 484, h2);
  g.Write<u32>(h2 + 484, h1);
  const u32 object = env.Alloc(64);
  g.Write<u32>(object + 4, 0);
  env.Call(AddressOf(guest::script::routine::StartHeldFocusHost), object);
  EXPECT_TRUE(neighbours.empty()) << "no held host";
  g.Write<u32>(object + 4, h2);
  env.Call(AddressOf(guest::script::routine::StartHeldFocusHost), object);
  EXPECT_EQ(neighbours, Log{Start(h2, global, 1)});

  // The records name the objects the hosts serve.
  const u32 a = g.Read<u32>(h1 + 92), b = g.Read<u32>(h2 + 92), stale = a + 0x10000, no_host = g.Read<u32>(away + 92);
  // a and b are the handles put at +40 and +48 of the object; started lists the hosts expected to
  // answer, in order. When both handles name the same object, its host is expected once, not
  // twice.
  struct Case {
    const char* what;
    u32 a, b;
    std::vector<u32> started;
  };
  const Case cases[] = {
      {"two objects", a, b, {h1, h2}},         {"one handle in both", b, b, {h2}},
      {"a stale, b live", stale, b, {h2}},     {"a 0, b live", 0, b, {h2}},
      {"an object with no host", no_host, a, {h1}}, {"neither", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool start : {true, false}) {
      // Each handle is followed by a nonzero companion word, at +44 and +52. With zeros there, the
      // check that all four words are cleared would pass without proving anything.
      const u32 words[] = {c.a, 0x11, c.b, 0x22};
      for (u32 i = 0; i < 4; ++i) g.Write<u32>(object + 40 + 4 * i, words[i]);
      neighbours.clear();
      log.clear();
      Log want;
      if (start) {
        ui::StartReferencedFocusHosts(g, object);
        // These starts run in mode 1: unlike the restart of a whole ring, starting referenced
        // hosts does not hold scripts back.
        for (const u32 h : c.started) want.push_back(Start(h, global, 1));
        EXPECT_EQ(neighbours, want);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(object + 40 + 4 * i), 0u) << "cleared";
      } else {
        // The update runs each host's tree: its input step hears of it.
        ui::UpdateReferencedFocusHosts(g, object, 7);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(object + 40 + 4 * i), words[i]) << "kept";
        for (const u32 h : c.started) want.push_back(fmt::format("update {:08X}", h));
        Log updates;
        // Only the update lines count here, and each is cut to 15 characters: seven for the word
        // and its space, eight for the host's address. The holder and flags that follow are left
        // out of the comparison.
        for (const std::string& line : log)
          if (line.rfind("update ", 0) == 0) updates.push_back(line.substr(0, 15));
        EXPECT_EQ(updates, want);
      }
    }
  }
}

TEST_F(AttachmentHolderTest, TheCameraStackRestartTakesFiveStackHoldersThenTheGlobalOne) {
  const u32 stacks = env.Alloc(5 * kStackSize);
  std::vector<u32> cleared;
  size_t stop_after = 0;
  env.FakeAt(AddressOf(guest::script::routine::ClearAttachments), "clear").Does([&](PPCContext& c, u8*) {
    // The restart always asks for the owned objects to be deleted as well, for the stack holders
    // and the global one alike.
    EXPECT_EQ(c.r4.u32, 1u);
    cleared.push_back(c.r3.u32);
    // The count is at least 1 once the holder has been pushed, so a stop_after of 0 never matches
    // and the pointer stays in place throughout the first two runs.
    if (cleared.size() == stop_after) env.PutTitle<u32>(title::kCameraStacks, 0u);
  });
  env.PutTitle<u32>(title::kCameraStacks, stacks);
  ui::RestartCameraStackAttachments(g);
  std::vector<u32> want;
  for (u32 i = 0; i < 5; ++i) want.push_back(stacks + kStackSize * i + kStackHolder);
  // The global holder comes last and does not depend on the camera-stack object: it is cleared
  // even when that pointer is 0.
  want.push_back(title::kWaitScreenSource);
  EXPECT_EQ(cleared, want);
  cleared.clear();
  env.PutTitle<u32>(title::kCameraStacks, 0u);
  ui::RestartCameraStackAttachments(g);
  EXPECT_EQ(cleared, std::vector<u32>{title::kWaitScreenSource}) << "no camera-stack object";
  // The object is read again for every stack.
  cleared.clear();
  // Clearing the second holder now sets the pointer to 0. A restart that had kept the pointer in a
  // local would go on to stacks three, four and five; the expected list drops these and still ends
  // with the global holder.
  stop_after = 2;
  env.PutTitle<u32>(title::kCameraStacks, stacks);
  ui::RestartCameraStackAttachments(g);
  EXPECT_EQ(cleared, (std::vector<u32>{want[0], want[1], title::kWaitScreenSource}));
}

// Drives AttachmentHolderSetWorldMatrix with one matrix and tells by each host's tick total
// whether it was updated. The preparation is faked and noted in the same log as the updates, so
// their order can be checked.
class WorldMatrixTest : public AttachmentHolderTest {
 protected:
  void SetUp() override {
    AttachmentHolderTest::SetUp();
    matrix = env.Alloc(64);
    // Sixteen different values, 0.5 to 15.5, so that an element copied to the wrong place or left
    // out shows up.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(matrix + 4 * i, static_cast<float>(i) + 0.5f);
    // A value the routine has to overwrite; a field that started at 0 could not show the reset.
    g.Write<float>(holder + 12632, 9.0f);
    // The holder's preparation: its pointer pairs taken again with the view
    // handed in, on the matrix just set and under the holder.
    env.FakeAt(AddressOf(guest::script::routine::RefreshPadFloatPairs), "prepare").Does([this](PPCContext& c, u8*) {
      // The first matrix element is read from the holder, not from the argument. A preparation
      // that ran before the matrix was stored would not report 0.5.
      Note(fmt::format("prepare {:08X} view {:X} under {:08X} row 0 {}", c.r3.u32, c.r4.u32, ui::CurrentAttachmentHolder(),
                       g.Read<float>(c.r3.u32 + 128)));
    });
  }
  std::string Prepared() const { return fmt::format("prepare {:08X} view 77 under {:08X} row 0 0.5", holder, holder); }
  void Set(u32 filtered, u32 ticks = 3) {
    env.Call(AddressOf(guest::script::routine::AttachmentHolderSetWorldMatrix), holder, ticks, matrix, 0x77u, filtered);
  }
  u32 Ticks(u32 host) { return g.At<ui::FocusHost>(host).ticks_total; }
  u32 matrix = 0;
};

TEST_F(WorldMatrixTest, TheLiveHostsAreUpdatedUnlessFilteredOut) {
  const std::vector<u32> hosts = Attach(4);
  g.Write<u32>(HandlerOf(hosts[1]) + 352, 0x1000);  // filtered out
  // Shifts the handle so that it no longer fits its object, while the host stays linked in the
  // ring. The walk has to step over it and still reach the fourth host.
  g.Write<u32>(hosts[2] + 92, g.Read<u32>(hosts[2] + 92) + (1 << 17));  // a stale handle
  // One flag is set beforehand. During the updates the top bit joins it, giving C0000000, and
  // afterwards exactly 40000000 must remain, so the mark may not disturb the other bits.
  g.Write<u32>(holder + 112, 0x40000000);
  struct Case {
    u32 filtered;
    std::vector<u32> updated;
  };
  // The filter leaves out the second host only when the low byte of the argument is nonzero: 1
  // filters, 0x100 does not. The third host, with its stale handle, is left out either way.
  for (const Case& k : {Case{0, {1, 1, 0, 1}}, Case{1, {1, 0, 0, 1}}, Case{0x100, {1, 1, 0, 1}}}) {
    SCOPED_TRACE(k.filtered);
    // Totals add up over calls, so they go back to 0 before each pass; the check for exactly 3
    // then covers that pass alone. The log is not cleared, so its first lines belong to the
    // unfiltered pass.
    for (const u32 h : hosts) g.At<ui::FocusHost>(h).ticks_total = 0;
    neighbours.clear();
    Set(k.filtered);
    std::vector<u32> updated;
    for (const u32 h : hosts) updated.push_back(Ticks(h) == 3 ? 1 : 0);
    EXPECT_EQ(updated, k.updated);
  }
  // The holder is prepared first; during the updates it is current and
  // marked; afterwards neither.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], Prepared());
  EXPECT_EQ(log[1], fmt::format("update {:08X} under {:08X} flags C0000000", hosts[0], holder));
  EXPECT_EQ(g.Read<u32>(holder + 112), 0x40000000u);
  EXPECT_EQ(ui::CurrentAttachmentHolder(), 0u);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<float>(holder + 128 + 4 * i), static_cast<float>(i) + 0.5f);
  EXPECT_EQ(g.Read<float>(holder + 12632), 0.0f) << "the title's default constant";
}

TEST_F(WorldMatrixTest, BusyRecordsSkipTheHostsAndTheirPreparation) {
  const std::vector<u32> hosts = Attach(2);
  // Either byte is enough on its own, one belonging to the record at +8 and the other to the
  // record at +60. Both are cleared first so that each round tests just one.
  for (const u32 busy : {11u, 63u}) {
    SCOPED_TRACE(busy);
    g.Write<u8>(holder + 11, 0);
    g.Write<u8>(holder + 63, 0);
    g.Write<u8>(holder + busy, 1);
    log.clear();
    Set(0);
    EXPECT_EQ(Ticks(hosts[0]) + Ticks(hosts[1]), 0u);
    EXPECT_TRUE(log.empty()) << "not prepared either";
    EXPECT_EQ(g.Read<float>(holder + 128), 0.5f) << "the matrix is set all the same";
  }
  // Idle records: prepared even with no host attached.
  g.Write<u8>(holder + 11, 0);
  g.Write<u8>(holder + 63, 0);
  g.Write<u32>(holder + 200, 0);
  log.clear();
  Set(0);
  EXPECT_EQ(log, Log{Prepared()});
}

TEST_F(WorldMatrixTest, AnActiveRecordReattachesAClass130Owner) {
  const u32 owner = env.Alloc(512);
  g.Write<u32>(holder + 4, owner);
  bool is_class130 = true;
  env.FakeAt(AddressOf(guest::script::routine::Class130DynamicCast), "cast").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = is_class130 ? c.r3.u32 : 0;
  });
  auto& attach = env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), "attach");
  Set(0);
  EXPECT_TRUE(attach.calls().empty()) << "both records idle";
  // The second record a rising fade that goes on past this frame.
  g.Write<u8>(holder + 60, 1);
  g.Write<u8>(holder + 61, 1);
  // With 1000 ticks left, two calls of 3 ticks leave the fade running. The second call therefore
  // differs from the first only in the owner's class, and that alone must prevent the attach.
  g.Write<s32>(holder + 68, 1000);
  Set(0);
  ASSERT_EQ(attach.calls().size(), 1u);
  EXPECT_EQ(attach.calls()[0].r[0], owner);
  is_class130 = false;
  Set(0);
  EXPECT_EQ(attach.calls().size(), 1u) << "an owner of another class";
}

TEST_F(WorldMatrixTest, TheRecordsAreTheHoldersFadesTickedBeforeTheBusyTest) {
  const std::vector<u32> hosts = Attach(1);
  env.PutTitle<float>(title::kFloatOne, 1.0f);
  // The first record a falling fade with its caller's byte set that ends
  // this frame, the second a rising fade of ten more ticks.
  g.Write<u8>(holder + 8, 1);
  // At entry this byte marks the first record busy. With 2 ticks left and 3 passing, the fade ends
  // and clears it, so the host is updated in the same call; a busy test made before the ticking
  // would have skipped it.
  g.Write<u8>(holder + 11, 1);
  g.Write<s32>(holder + 16, 2);
  g.Write<float>(holder + 20, 0.5f);
  g.Write<u8>(holder + 60, 1);
  g.Write<u8>(holder + 61, 1);
  // The second record begins at +60: its length is 20 at +64, its remaining time 13 at +68 and its
  // value at +72. After 3 ticks, 10 remain and the value has risen by 3/20, from 0.25 to 0.40.
  g.Write<s32>(holder + 56 + 8, 20);
  g.Write<s32>(holder + 60 + 8, 13);
  g.Write<float>(holder + 60 + 12, 0.25f);
  Set(0, 3);
  EXPECT_EQ(g.Read<u8>(holder + 8), 0u) << "the falling fade ended";
  EXPECT_EQ(g.Read<u8>(holder + 11), 0u) << "and let its caller's byte go";
  // 2 - 3 is stored as it is; the remaining time is not clamped to 0 when a fade overshoots.
  EXPECT_EQ(g.Read<s32>(holder + 16), -1);
  EXPECT_EQ(g.Read<u8>(holder + 60), 1u);
  EXPECT_EQ(g.Read<s32>(holder + 68), 10);
  EXPECT_EQ(g.Read<float>(holder + 72), 0.25f + 3.0f / 20.0f);
  EXPECT_EQ(Ticks(hosts[0]), 3u) << "no record is busy once both are ticked";
}

TEST_F(WorldMatrixTest, ALongRingHas202HostsUpdated) {
  const std::vector<u32> hosts = Attach(250);
  Set(0);
  u32 updated = 0;
  // Comparing with exactly 3 also rejects a host that was updated twice, whose total would be 6.
  for (const u32 h : hosts) updated += Ticks(h) == 3;
  EXPECT_EQ(updated, 202u);
  EXPECT_EQ(Ticks(hosts[201]), 3u);
}

// A node with its attachment holder embedded at +400. The matrix setter is faked, so what is
// checked is the matrix the node hands over and the calls around it, not what the holder does with
// them.
class Class130Test : public AttachmentHolderTest {
 protected:
  void SetUp() override {
    AttachmentHolderTest::SetUp();
    node = Object({{26, &env.AddFake("refresh").Does([this](PPCContext&, u8*) { Note("refresh"); })}}, 0x3400);
    source = env.Alloc(256);
    env.FakeAt(AddressOf(guest::script::routine::AttachmentHolderSetWorldMatrix), "set matrix").Does([this](PPCContext& c, u8*) {
      Note(fmt::format("set matrix {} {} {} {}", c.r3.u32 - node, c.r4.u32, c.r6.u32, c.r7.u32));
      rows.clear();
      // The words are copied while the call runs, from the address it was given, and are kept as
      // raw bits so that infinities and last-bit rounding differences can be compared exactly.
      for (u32 i = 0; i < 16; ++i) rows.push_back(g.Read<u32>(c.r5.u32 + 4 * i));
    });
    JournalAt(AddressOf(guest::render::routine::SpatialNodeEvaluateScalar), "scalar", 2);
    // The node's matrix holds 1 to 16 in order; row 3 is 13, 14, 15, 16.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(node + 128 + 4 * i, static_cast<float>(i + 1));
  }
  u32 Bits(float f) { return std::bit_cast<u32>(f); }
  u32 node = 0, source = 0;
  std::vector<u32> rows;
};

TEST_F(Class130Test, TheHolderGetsTheNodesMatrixWithItsAxesScaled) {
  ui::Class130UpdateHolderMatrix(g, node, 4);
  EXPECT_TRUE(log.empty()) << "no source";
  g.Write<u32>(node + 240, source);
  // The scale is the float at +100 divided by the integer at +92, here 6 / 3 = 2. It applies to
  // all twelve words of the first three rows, the fourth column included, and leaves row 3 alone.
  g.Write<float>(source + 100, 6.0f);
  g.Write<s32>(source + 92, 3);
  g.Write<u16>(node + 200, 0x0004);
  ui::Class130UpdateHolderMatrix(g, node, 4);
  EXPECT_EQ(log, (Log{fmt::format("scalar {} 4", static_cast<s32>(node)), "refresh", "refresh", "set matrix 400 4 0 0"}));
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rows[i], Bits(2.0f * static_cast<float>(i + 1))) << i;
  for (u32 i = 12; i < 16; ++i) EXPECT_EQ(rows[i], Bits(static_cast<float>(i + 1))) << "row 3 as it is";
  log.clear();
  g.Write<u16>(node + 200, 0);
  ui::Class130UpdateHolderMatrix(g, node, 4);
  // What remains is the scalar evaluation and the matrix call; the two refreshes are the part that
  // depends on the bit.
  EXPECT_EQ(log.size(), 2u) << "no refresh without bit 0x0004";
}

TEST_F(Class130Test, TheScaleIsOneSinglePrecisionQuotientAndACountOf0PassesItsInfinityOn) {
  g.Write<u32>(node + 240, source);
  struct Case {
    u32 size, count, x, product;  // bits
  };
  // Reference values worked out apart (IEEE single precision): the quotient
  // 1/3 rounds to 0x3EAAAAAB before the product; the exact third would give
  // 0x3EC03505.
  for (const Case& k : {Case{0x3F800000, 3, 0x3F9027C4, 0x3EC03506}, Case{0x40A00000, 7, 0x3F8741C7, 0x3F413966},
                        Case{0x40000000, 0, 0x3F800000, 0x7F800000}, Case{0xC0000000, 0, 0x3F800000, 0xFF800000}}) {
    g.Write<u32>(source + 100, k.size);
    g.Write<s32>(source + 92, static_cast<s32>(k.count));
    g.Write<u32>(node + 128, k.x);
    ui::Class130UpdateHolderMatrix(g, node, 1);
    EXPECT_EQ(rows[0], k.product) << std::hex << k.size << " / " << k.count;
  }
  g.Write<u32>(source + 100, 0);
  g.Write<s32>(source + 92, 0);
  ui::Class130UpdateHolderMatrix(g, node, 1);
  // A NaN compares unequal even to itself, so this case cannot go in the table of expected bits.
  // Row 3 takes no part in the scaling and still holds 13.
  EXPECT_TRUE(std::isnan(std::bit_cast<float>(rows[0]))) << "0 / 0";
  EXPECT_EQ(rows[12], Bits(13.0f));
}

TEST_F(Class130Test, FlagChangesEvaluateTheSourceOrRestartTheHoldersHosts) {
  JournalAt(AddressOf(guest::world::routine::SpatialNodeAttachWithFlags), "base", 3);
  JournalAt(AddressOf(guest::script::routine::ClearAttachments), "clear", 2);
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
    // Addresses are logged as offsets from the source and the node: the element at source + 108 is
    // evaluated while the holder at node + 400 is current, with the word from node + 4 as its
    // first argument.
    Note(fmt::format("evaluate {} args {:X} under {}", c.r3.u32 - source, g.Read<u32>(c.r4.u32), ui::CurrentAttachmentHolder() - node));
  });
  g.Write<u32>(node + 4, 0x0E0E);
  names.emplace_back(node, "node");
  names.emplace_back(node + 400, "holder");
  struct Case {
    const char* name;
    u16 before;
    u32 set, clear, source;
    Log log;
    u16 after;
  };
  // Only a real change of bit 0x0001 has an effect beyond the base call: switching it on evaluates
  // the source, if there is one, and switching it off restarts the holder's hosts without deleting
  // owned objects. Setting a bit that is already set does not even reach the base call.
  for (const Case& k : {Case{"unchanged", 0x0001, 0x0001, 0, source, {}, 0x0001},
                        Case{"on", 0x0002, 0x0001, 0, source, {"base node 1 0", "evaluate 108 args E0E under 400"}, 0x0003},
                        Case{"on without a source", 0, 0x0001, 0, 0, {"base node 1 0"}, 0x0001},
                        Case{"off", 0x0003, 0, 0x0001, source, {"base node 0 1", "clear holder 0"}, 0x0002},
                        Case{"another bit", 0x0001, 0x0008, 0, source, {"base node 8 0"}, 0x0009}}) {
    SCOPED_TRACE(k.name);
    g.Write<u16>(node + 200, k.before);
    g.Write<u32>(node + 240, k.source);
    log.clear();
    ui::Class130ChangeFlags(g, node, k.set, k.clear);
    EXPECT_EQ(log, k.log);
    EXPECT_EQ(ui::CurrentAttachmentHolder(), 0u);
  }
}

TEST_F(Class130Test, DestructionRestartsTheHostsDeletesTheOwnedObjectsAndTearsDown) {
  names.emplace_back(node, "node");
  names.emplace_back(node + 400, "holder");
  JournalAt(AddressOf(guest::script::routine::ClearAttachments), "clear", 2);
  JournalAt(AddressOf(guest::script::routine::DestroyStaticObjectA), "holder body", 1);
  JournalAt(AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody), "node body", 1);
  ui::Class130Destroy(g, node);
  // The order matters because the holder lies inside the node: its hosts and owned objects go
  // while it is still whole, then its own body, and the node's body last.
  EXPECT_EQ(log, (Log{"clear holder 1", "holder body holder", "node body node"}));
}

}  // namespace
}  // namespace corvale::guest::script
