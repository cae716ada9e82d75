/*
 * Profile reads, achievement awards and message boxes are tested against scripted platform
 * services, with the outcome read from title words and per-user bit masks. A profile poll has two
 * halves: ProfileRead notes who is signed in and starts the setting reads, and
 * ProfileCollectSettings takes in the finished ones. The collection also polls the award queue, so
 * the award tests can use it to advance a request. A message box takes its request from title
 * words and leaves its status and pressed button there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/notifications.h"
#include "guest/core/title_data.h"
#include "guest/platform/pads.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/profile.h"
#include "guest/platform/saves.h"
#include "guest/platform/services_setup.h"
#include "guest/platform/tests/services_fixture.h"
#include "guest/console/routines.h"
#include "guest/console/system_services.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

using testing::AwardOutcome;
using testing::ProfileUser;

// Sign-in state 1 is the default here; a test that checks the online mask changes it to 2. A
// vibration of 0 means the user has turned vibration off.
ProfileUser SignedIn(u64 identity, std::string name, s32 vibration = 1) {
  return {.signin_state = 1, .identity = identity, .name = std::move(name), .guest = false, .sponsor = 0,
          .vibration = vibration};
}

class ProfileTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    profile.users[0] = SignedIn(0xE000000000000001, "Ada");
  }
  // Each mask is a 16-bit word with one bit per user, so user 1 is bit 0x2.
  bool Bit(u32 mask, u32 user) { return (g.Read<u16>(mask) & (1u << user)) != 0; }
  std::string Name(u32 user) {
    return reinterpret_cast<const char*>(g.Host(guest::core::title::kSlotNames + user * kUserNameSize));
  }
  // The read and the collection a world tick makes.
  void Poll() {
    ProfileRead(g);
    ProfileCollectSettings(g);
  }
};

TEST_F(ProfileTest, SigningInAndOutSetsTheMasksNameAndVibration) {
  ASSERT_EQ(ProfileInit(g), 1u);
  // All four users are permitted to vibrate until a collected setting says otherwise.
  EXPECT_EQ(g.Read<u16>(guest::platform::title::kVibrationAllowed), 0xF);
  profile.users[1] = SignedIn(0xE000000000000042, "Grace", 0);
  profile.users[1].signin_state = 2;
  Poll();
  EXPECT_TRUE(Bit(guest::core::title::kSlotNameMask, 1));
  EXPECT_TRUE(Bit(guest::platform::title::kOnlineMask, 1));
  EXPECT_TRUE(Bit(guest::platform::title::kIdentityChangedMask, 1));
  EXPECT_TRUE(Bit(guest::platform::title::kChangedMask, 1));
  // The identities are 8 bytes each, so user 1's is at offset 8.
  EXPECT_EQ(g.Read<u64>(guest::platform::title::kIdentities + 8), 0xE000000000000042u);
  EXPECT_EQ(Name(1), "Grace");
  EXPECT_EQ(Name(0), "Ada");
  EXPECT_FALSE(Bit(guest::platform::title::kVibrationAllowed, 1)) << "her profile turns vibration off";
  EXPECT_TRUE(Bit(guest::platform::title::kVibrationAllowed, 0));
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kReadPending + 1), 0);
  EXPECT_FALSE(Bit(guest::core::title::kSlotNameMask, 2));

  // The change bits describe the latest poll alone: a second poll with the same users clears them.
  Poll();
  EXPECT_FALSE(Bit(guest::platform::title::kChangedMask, 1)) << "nothing changed since";
  EXPECT_FALSE(Bit(guest::platform::title::kIdentityChangedMask, 1));

  // An empty user is signed out. The masks drop the user and report a change, but the name is not
  // erased, so a reader must check the name mask before using a name.
  profile.users[1] = {};
  Poll();
  EXPECT_FALSE(Bit(guest::core::title::kSlotNameMask, 1));
  EXPECT_FALSE(Bit(guest::platform::title::kOnlineMask, 1));
  EXPECT_TRUE(Bit(guest::platform::title::kIdentityChangedMask, 1));
  EXPECT_TRUE(Bit(guest::platform::title::kChangedMask, 1));
  EXPECT_EQ(Name(1), "Grace") << "the name table keeps the old name";
}

TEST_F(ProfileTest, AnotherIdentityAtTheSameIndexFollowsTheQuietFlag) {
  for (u8 quiet : {u8{0}, u8{1}}) {
    // Each round begins with a poll as Ada, so the poll under test sees a switch between two
    // signed-in identities and not a first sign-in.
    profile.users[0] = SignedIn(0xE000000000000001, "Ada");
    Poll();
    profile.users[0] = SignedIn(0xE000000000000007 + quiet, "Alan");
    // The flag is written after the first poll because each poll clears it. At 1 it holds back the
    // identity-changed bit alone; the changed bit, the name and the identity are updated as usual.
    g.Write<u8>(guest::platform::title::kIdentityChangeQuiet, quiet);
    Poll();
    EXPECT_EQ(Bit(guest::platform::title::kIdentityChangedMask, 0), quiet == 0) << int{quiet};
    EXPECT_TRUE(Bit(guest::platform::title::kChangedMask, 0)) << int{quiet};
    EXPECT_EQ(Name(0), "Alan") << int{quiet};
    EXPECT_EQ(g.Read<u64>(guest::platform::title::kIdentities), 0xE000000000000007u + quiet);
    EXPECT_EQ(g.Read<u8>(guest::platform::title::kIdentityChangeQuiet), 0) << "cleared after every poll";
  }
}

TEST_F(ProfileTest, AVibrationSettingOfZeroClearsTheBitAfterTheNextCollection) {
  ProfileInit(g);
  Poll();
  ASSERT_TRUE(Bit(guest::platform::title::kVibrationAllowed, 0));
  profile.users[0].vibration = 0;
  // The mask 0x1 names user 0. The handler marks the change and starts a new read, but the
  // vibration bit stays as it was until that read is collected.
  ProfileOnSettingsChanged(g, 0x1);
  EXPECT_TRUE(Bit(guest::platform::title::kSettingsChangedMask, 0));
  EXPECT_TRUE(Bit(guest::platform::title::kVibrationAllowed, 0)) << "not before the collection";
  ProfileCollectSettings(g);
  EXPECT_FALSE(Bit(guest::platform::title::kVibrationAllowed, 0));

  profile.users[0].vibration = 1;
  // The mask 0x2 names user 1 alone, yet user 0's setting is read again too, as the next
  // collection shows.
  ProfileOnSettingsChanged(g, 0x2);
  EXPECT_FALSE(Bit(guest::platform::title::kSettingsChangedMask, 0)) << "the mask names another user";
  ProfileCollectSettings(g);
  EXPECT_TRUE(Bit(guest::platform::title::kVibrationAllowed, 0)) << "the read runs for every signed-in user";
}

// The world tick's controller step reaches the collection: the finished
// setting read is taken in, and the award queue is polled, once a tick.
TEST_F(ProfileTest, TheWorldTicksControllerStepCollectsTheSettingsAndPollsTheAwards) {
  ASSERT_EQ(ProfileInit(g), 1u);
  // Without this byte AchievementQueueAward refuses the award and returns 0.
  g.Write<u8>(guest::platform::title::kAwardsEnabled, 1);
  profile.users[0].vibration = 0;
  ProfileRead(g);
  ASSERT_EQ(g.Read<u8>(guest::platform::title::kReadPending), 1);
  ASSERT_EQ(AchievementQueueAward(g, 0, 10), 1);
  ASSERT_EQ(AchievementQueueAward(g, 0, 11), 1);  // queued behind the running request

  // One tick does both jobs: it collects the vibration setting, and it finds award 10 finished and
  // sends award 11 from the queue. That second request is still pending afterwards and ends on the
  // next tick.
  env.Call(AddressOf(guest::input::routine::TickControllerElements));
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kReadPending), 0);
  EXPECT_FALSE(Bit(guest::platform::title::kVibrationAllowed, 0));
  ASSERT_EQ(profile.awards.size(), 2u) << "the poll found the request done and sent the queued award";
  EXPECT_EQ(profile.awards[1].second, std::vector<u32>{11});
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kAwardPending), 1);

  env.Call(AddressOf(guest::input::routine::TickControllerElements));
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kAwardPending), 0) << "the next tick ends it";
  EXPECT_EQ(profile.awards.size(), 2u);
}

// A read still running is not collected: its setting is taken once the
// platform has finished it.
TEST_F(ProfileTest, ACollectionWaitsForTheSettingReadToFinish) {
  ProfileInit(g);
  profile.users[0].vibration = 0;
  ProfileRead(g);
  ASSERT_EQ(g.Read<u8>(guest::platform::title::kReadPending), 1);
  const u32 record = guest::platform::title::kSettingReads;
  const u32 finished = g.Read<u32>(record);
  // The scripted read is finished already, so its first word is set back to pending to make it
  // look as if it were still running. The finished result was saved above and is put back before
  // the second collection.
  g.Write<u32>(record, console::kResultPending);
  ProfileCollectSettings(g);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kReadPending), 1) << "still pending";
  EXPECT_TRUE(Bit(guest::platform::title::kVibrationAllowed, 0)) << "the setting is not taken yet";
  g.Write<u32>(record, finished);
  ProfileCollectSettings(g);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kReadPending), 0);
  EXPECT_FALSE(Bit(guest::platform::title::kVibrationAllowed, 0));
}

TEST_F(ProfileTest, AFailedBufferAllocationStartsNoRead) {
  // The allocation is made to fail before ProfileInit, so no result buffer exists when the read is
  // tried.
  env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Returns(0);
  ProfileInit(g);
  profile.users[0].vibration = 0;
  ProfileRead(g);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kReadPending), 0);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kResultBuffers), 0u);
  ProfileCollectSettings(g);
  // The user has asked for no vibration, but without a buffer no read was started, so the old
  // permission stands.
  EXPECT_TRUE(Bit(guest::platform::title::kVibrationAllowed, 0)) << "no read, no change";
}

TEST_F(ProfileTest, TheNotificationsReachTheHandlersThroughTheEventPump) {
  // The handlers are the program's own entries, registered by the title's
  // platform-services set-up: the profile reset at its guest address, the
  // save content's initialisation.
  std::memcpy(g.Host(guest::core::title::kSlotNames), "stale", 6);
  std::memcpy(g.Host(guest::core::title::kSlotNames + 3 * kUserNameSize + 40), "stale", 6);
  // This word lies just past the fourth name and would be lost if the reset cleared too much.
  g.Write<u32>(guest::core::title::kSlotNames + 4 * kUserNameSize, 0x41414141);
  // The real body is fetched before the fake takes its address, so the fake can count the call and
  // still carry out the reset.
  PPCFunc* reset_body = env.LinkedBody(AddressOf(guest::platform::routine::ProfileReset));
  auto& reset = env.FakeAt(AddressOf(guest::platform::routine::ProfileReset), "profile reset")
                    .Does([reset_body](PPCContext& c, u8* b) { reset_body(c, b); });
  SetUpPlatformServices(g);
  EXPECT_EQ(reset.calls().size(), 1u) << "the reset, through its guest address";
  EXPECT_EQ(Name(0), "") << "the reset clears the name table";
  EXPECT_EQ(g.Read<u8>(guest::core::title::kSlotNames + 3 * kUserNameSize + 40), 0) << "to its last byte";
  EXPECT_EQ(g.Read<u32>(guest::core::title::kSlotNames + 4 * kUserNameSize), 0x41414141u) << "and no further";
  g.Write<u32>(guest::core::title::kSystemListener, g.Call(guest::console::routine::CreateNotificationListener, u64{0xEF}));
  g.Call(guest::core::routine::PumpSystemEvents);
  EXPECT_TRUE(Bit(guest::core::title::kSlotNameMask, 0)) << "a new listener hears who is signed in";
  EXPECT_EQ(Name(0), "Ada");

  profile.users[2] = SignedIn(0xE000000000000003, "Edsger");
  // The mask 0x5 names users 0 and 2; the handler's read picks up the user who has just been
  // added.
  kernel->PostNotification(10, 0x5);
  g.Call(guest::core::routine::PumpSystemEvents);
  EXPECT_TRUE(Bit(guest::core::title::kSlotNameMask, 2));

  // The mask 0x4 is user 2's bit and arrives unchanged in the settings-changed mask.
  kernel->PostNotification(14, 0x4);
  g.Call(guest::core::routine::PumpSystemEvents);
  EXPECT_EQ(g.Read<u16>(guest::platform::title::kSettingsChangedMask), 0x4);

  // The device check works on the stored id, so a device has to be on record before the
  // notification is posted.
  g.Write<u32>(guest::platform::title::kStorageDeviceId, 1);
  kernel->PostNotification(11, 0);
  g.Call(guest::core::routine::PumpSystemEvents);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kStorageDeviceChosen), 1);
  // The device pulled out: the check marks it gone, with the save error 2.
  console::SetStorageScriptForTesting({.present = false});
  // The same notification is posted again; what has changed is that the scripted device is no
  // longer present.
  kernel->PostNotification(11, 0);
  g.Call(guest::core::routine::PumpSystemEvents);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kStorageDeviceChosen), 0);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPlatformBusyWord), 2u);
}

// Awards are enabled for each test, and the helpers read the queue directly from title memory,
// where the award count and the pending byte are separate words.
class AchievementsTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    g.Write<u8>(guest::platform::title::kAwardsEnabled, 1);
  }
  u32 Count() { return g.Read<u32>(guest::platform::title::kAwardCount); }
  u8 Pending() { return g.Read<u8>(guest::platform::title::kAwardPending); }
  std::vector<u32> Queued() {
    std::vector<u32> ids;
    // A queue entry is 8 bytes, the user first and the award id at offset 4.
    for (u32 i = 0; i < Count(); ++i) ids.push_back(g.Read<u32>(guest::platform::title::kAwardQueue + 8 * i + 4));
    return ids;
  }
};

TEST_F(AchievementsTest, AwardsQueueBehindARunningRequestAndGoAsOneBatch) {
  // With no request running, the award is sent at once and never enters the queue, so the count
  // stays 0.
  EXPECT_EQ(AchievementQueueAward(g, 0, 10), 1);
  EXPECT_EQ(Pending(), 1);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(AchievementQueueAward(g, 0, 11), 1);
  EXPECT_EQ(AchievementQueueAward(g, 0, 12), 1);
  // A duplicate is refused with 0 and adds no entry; the queue keeps 11 and 12 in the order they
  // came.
  EXPECT_EQ(AchievementQueueAward(g, 0, 11), 0) << "already queued";
  EXPECT_EQ(Queued(), (std::vector<u32>{11, 12}));

  // This one poll ends the request for 10 and sends 11 and 12 together, so a request is pending
  // again but the queue is empty. The second collection ends that request.
  ProfileCollectSettings(g);  // the world tick polls the queue
  EXPECT_EQ(Pending(), 1) << "the queued awards started a request";
  EXPECT_EQ(Count(), 0u);
  ProfileCollectSettings(g);
  EXPECT_EQ(Pending(), 0);
  ASSERT_EQ(profile.awards.size(), 2u);
  EXPECT_EQ(profile.awards[0].second, std::vector<u32>{10});
  EXPECT_EQ(profile.awards[1].second, (std::vector<u32>{11, 12}));

  g.Write<u8>(guest::platform::title::kAwardsEnabled, 0);
  EXPECT_EQ(AchievementQueueAward(g, 0, 13), 0) << "awards disabled";
}

TEST_F(AchievementsTest, AnotherUserDropsTheQueue) {
  AchievementQueueAward(g, 0, 10);
  AchievementQueueAward(g, 0, 11);
  AchievementQueueAward(g, 0, 12);
  // The queue holds awards for one user at a time. User 0's waiting 11 and 12 are dropped, and 11
  // is accepted for user 1 because the old entry no longer counts as a duplicate.
  EXPECT_EQ(AchievementQueueAward(g, 1, 11), 1);
  EXPECT_EQ(Queued(), std::vector<u32>{11});
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kAwardQueue), 1u) << "queued for user 1";
}

TEST_F(AchievementsTest, FailedStartsAndResults) {
  // The request fails as it starts, so the award is reported as refused and nothing is left to
  // retry.
  profile.outcome = AwardOutcome{.start = 1627, .result = 0};
  EXPECT_EQ(AchievementQueueAward(g, 0, 10), 0);
  EXPECT_EQ(Count(), 0u) << "a failed start drops the queue";
  EXPECT_EQ(Pending(), 0);

  // Here the request starts and then finishes with a failure, which the caller no longer sees: the
  // award was already accepted with 1.
  profile.outcome = AwardOutcome{.start = 997, .result = 1627};
  EXPECT_EQ(AchievementQueueAward(g, 0, 10), 1);
  AchievementQueueAward(g, 0, 11);
  // After a failed request this poll does not send the queue, so 11 waits until the next award
  // arrives and then goes out with 12 in one batch.
  AchievementQueuePoll(g);
  EXPECT_EQ(Pending(), 0) << "a failed request ends";
  EXPECT_EQ(Queued(), std::vector<u32>{11}) << "what was queued meanwhile stays";
  profile.outcome = AwardOutcome{};
  EXPECT_EQ(AchievementQueueAward(g, 0, 12), 1);
  EXPECT_EQ(profile.awards.back().second, (std::vector<u32>{11, 12}));
}

TEST_F(AchievementsTest, TheFiftyFirstAwardIsRefused) {
  // This first award is sent at once and takes no place in the queue, so the full number of
  // entries is still free for the loop.
  AchievementQueueAward(g, 0, 1000);  // a request runs; the rest queue
  const u32 past = guest::platform::title::kAwardQueue + kAwardQueueEntries * 8;
  g.Write<u64>(past, 0x5555555555555555);
  for (u32 id = 1; id <= kAwardQueueEntries; ++id) ASSERT_EQ(AchievementQueueAward(g, 0, id), 1) << id;
  // The id is a new one, so it is refused because the queue is full and not as a duplicate.
  EXPECT_EQ(AchievementQueueAward(g, 0, 51), 0);
  EXPECT_EQ(Count(), kAwardQueueEntries);
  EXPECT_EQ(g.Read<u64>(past), 0x5555555555555555u) << "nothing is written past the queue";
}

TEST_F(AchievementsTest, TheSignInPromptShowsTheSystemScreenOnce) {
  g.Write<u16>(guest::core::title::kSignInArgument, 1);
  ShowSignIn(g);
  EXPECT_EQ(ui.sign_in_panes, std::vector<u32>{1}) << "the sign-in argument, once";
}

// The whole request lies in title words: 16-bit strings for the title, the text and three buttons,
// with the button count set by each test.
class MessageBoxTest : public testing::ServicesTest {
 protected:
  void PutWide(u32 address, const std::u16string& text) {
    // The loop runs one step past the text to write the terminating zero.
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(address + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
  }
  void SetUp() override {
    ServicesTest::SetUp();
    PutWide(guest::platform::title::kBoxTitle, u"Saving");
    PutWide(guest::platform::title::kBoxText, u"Overwrite?");
    PutWide(guest::platform::title::kBoxButton0, u"Yes");
    PutWide(guest::platform::title::kBoxButton1, u"No");
    PutWide(guest::platform::title::kBoxButton2, u"Cancel");
  }
  u32 Status() { return g.Read<u32>(guest::core::title::kBoxStatus); }
  s32 Pressed() { return g.Read<s32>(guest::core::title::kBoxPressed); }
};

TEST_F(MessageBoxTest, ButtonCountsAreClampedAndStoredBack) {
  // The count is held between 1 and 3, so -3 becomes 1 and 7 becomes 3, and the corrected number
  // replaces the one asked for.
  const std::pair<s32, u32> counts[] = {{0, 1}, {-3, 1}, {2, 2}, {7, 3}};
  for (auto [asked, shown] : counts) {
    ui.boxes.clear();
    g.Write<s32>(guest::platform::title::kBoxButtonCount, asked);
    MessageBoxShow(g);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].buttons.size(), shown) << asked;
    EXPECT_EQ(g.Read<u32>(guest::platform::title::kBoxButtonCount), shown) << asked;
  }
  EXPECT_EQ(ui.boxes[0].title, "Saving");
  EXPECT_EQ(ui.boxes[0].buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
}

TEST_F(MessageBoxTest, ALongTextIsCutInTheShownBoxOnly) {
  // Of 300 characters the box shows the first 255. The last one, at index 299, must still be in
  // title memory afterwards, so the cut is made on a copy.
  const std::u16string long_text(300, u'x');
  PutWide(guest::platform::title::kBoxText, long_text);
  g.Write<s32>(guest::platform::title::kBoxButtonCount, 1);
  MessageBoxShow(g);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, std::string(255, 'x'));
  EXPECT_EQ(g.Read<u16>(guest::platform::title::kBoxText + 2 * 299), u'x') << "the request is left as it was";
}

TEST_F(MessageBoxTest, TheAnswerOrTheFailureLandsInTheResult) {
  g.Write<s32>(guest::platform::title::kBoxButtonCount, 3);
  g.Write<u8>(guest::platform::title::kBoxIconFlag, 1);
  g.Write<u16>(guest::core::title::kActiveUserIndex, 2);
  ui.answer = 2;
  MessageBoxShow(g);
  EXPECT_EQ(Status(), 0u);
  EXPECT_EQ(Pressed(), 2);
  EXPECT_EQ(ui.boxes.back().flags, 1u);
  EXPECT_EQ(ui.boxes.back().user, 2u);

  // An empty answer makes the box fail: the status becomes 1 and the pressed button -1, so a
  // failure cannot be taken for button 0.
  ui.answer = std::nullopt;
  MessageBoxShow(g);
  EXPECT_EQ(Status(), 1u);
  EXPECT_EQ(Pressed(), -1);

  // The null entry removes the display but keeps the pads and profiles. The words still hold the
  // failure from before, so 0 and 0 show that both were written again.
  kernel->SetPlatformServices({&pads, &profile, nullptr});
  MessageBoxShow(g);
  EXPECT_EQ(Status(), 0u) << "with no display the first button answers";
  EXPECT_EQ(Pressed(), 0);
}

}  // namespace
}  // namespace corvale::guest::platform
