// The settings back end over a real settings registry.

#include <gtest/gtest.h>

#include <thread>

#include "runtime/base/testing/test_support.h"
#include "title/settings_menu/backend.h"
#include "title/settings_menu/tests/test_owners.h"

namespace corvale::settings_menu {
namespace {

// Checks where RegistryBackend puts a change: straight into the registry's player layer, or into a
// pending store that waits for the next start. The fixture fills a registry with one setting per
// apply timing, and the tests compare what the backend reports with what the registry itself
// holds. Freezing the registry is the turning point, because from then on an after-restart setting
// goes to the pending store too. Values from the command line lock their key. The comparison of
// two setting texts is tested apart, without the fixture.
class BackendTest : public ::testing::Test {
 protected:
  // The two scale settings are registered with "1" while the menu's own default for them is "2",
  // so a test can tell which default was used. t.number is a double, so that one value can be
  // written in several forms.
  void SetUp() override {
    owners_.Add<std::string>("t.now", "a");
    owners_.Add<std::string>("t.restart", "a", qel::kApplyAfterRestart);
    owners_.Add<std::string>("t.start", "a", qel::kApplyAtStart);
    owners_.Add<std::string>("t.next", "a", qel::kApplyNextStart);
    owners_.Add<double>("t.number", 1.0, qel::kApplyAfterRestart);
    owners_.Add<bool>("hid.vibration", true);
    owners_.Add<std::string>("gpu.resolution_scale_x", "1", qel::kApplyAfterRestart);
    owners_.Add<std::string>("gpu.resolution_scale_y", "1", qel::kApplyAfterRestart);
    ASSERT_TRUE(owners_.Register(*registry_));
  }

  // Members are destroyed in reverse order, so the backend and the owners go while the registry
  // still exists.
  qel::testing::ScopedSettingsRegistry registry_;
  testing::TestOwners owners_;
  RegistryBackend backend_;
};

TEST_F(BackendTest, ApplyKindFollowsTheTimingAndTheFrozenRun) {
  struct Case {
    std::string_view key;
    ApplyKind before, frozen;
  };
  const Case cases[] = {
      {"t.now", ApplyKind::kNow, ApplyKind::kNow},
      {"t.restart", ApplyKind::kAfterRestart, ApplyKind::kNextStart},
      {"t.start", ApplyKind::kNextStart, ApplyKind::kNextStart},
      {"t.next", ApplyKind::kNextStart, ApplyKind::kNextStart},
      {"t.unknown", ApplyKind::kNow, ApplyKind::kNow},
  };
  // This pass has to come before Freeze(), which is not undone within a test. Only t.restart
  // differs between the two passes.
  for (const Case& c : cases) EXPECT_EQ(backend_.GetApplyKind(c.key), c.before) << c.key;
  registry_->Freeze();
  for (const Case& c : cases) EXPECT_EQ(backend_.GetApplyKind(c.key), c.frozen) << c.key;
}

TEST_F(BackendTest, UnknownKeysReadEmptyAndRefuseEverything) {
  EXPECT_FALSE(backend_.Exists("t.unknown"));
  EXPECT_EQ(backend_.GetText("t.unknown"), "");
  EXPECT_EQ(backend_.GetDefaultText("t.unknown"), "");
  EXPECT_FALSE(backend_.SetText("t.unknown", "x"));
  EXPECT_FALSE(backend_.Reset("t.unknown"));
  // An unknown key is not reported as locked, so a false from IsLocked does not promise that
  // SetText will succeed.
  EXPECT_FALSE(backend_.IsLocked("t.unknown"));
  EXPECT_FALSE(backend_.IsRestartPending("t.unknown"));
  EXPECT_TRUE(backend_.Exists("t.now"));
}

TEST_F(BackendTest, NextStartValuesWaitInThePendingStoreUntilSetBack) {
  registry_->Freeze();
  // A direct reference to the registry's setting, so the test can see the running value "a" while
  // the backend already answers "b".
  qel::SettingBase& setting = **registry_->Find("t.restart");
  ASSERT_TRUE(backend_.SetText("t.restart", "b"));
  EXPECT_EQ(backend_.GetText("t.restart"), "b");
  EXPECT_EQ(setting.GetText(), "a") << "the registry is not changed";
  EXPECT_TRUE(backend_.IsRestartPending("t.restart"));
  EXPECT_EQ(backend_.PendingChanges(), (std::map<std::string, std::string>{{"t.restart", "b"}}));
  // Back to the running value (the same number in another form).
  ASSERT_TRUE(backend_.SetText("t.number", "2"));
  ASSERT_TRUE(backend_.SetText("t.number", "1.0"));
  // t.restart still waits with "b" here, so the test looks for t.number alone and not for an empty
  // store.
  EXPECT_FALSE(backend_.PendingChanges().contains("t.number"));
  ASSERT_TRUE(backend_.SetText("t.restart", "a"));
  EXPECT_TRUE(backend_.PendingChanges().empty());
  EXPECT_FALSE(backend_.IsRestartPending("t.restart"));
  EXPECT_EQ(backend_.GetText("t.restart"), "a");
  // A text the setting refuses is not kept.
  EXPECT_FALSE(backend_.SetText("t.number", "many"));
  EXPECT_TRUE(backend_.PendingChanges().empty());
}

TEST_F(BackendTest, ChangesThatApplyGoToThePlayersLayer) {
  qel::SettingBase& setting = **registry_->Find("t.now");
  ASSERT_TRUE(backend_.SetText("t.now", "b"));
  EXPECT_EQ(setting.GetText(), "b");
  EXPECT_EQ(setting.GetLayer(), qel::kLayerPlayer);
  EXPECT_FALSE(backend_.SetText("hid.vibration", "maybe"));
  EXPECT_EQ(backend_.GetText("hid.vibration"), "true");
  // t.now has no menu default, so the registry resets it: the player's value is dropped and the
  // layer falls back to default, instead of "a" being written as a player's value.
  ASSERT_TRUE(backend_.Reset("t.now"));
  EXPECT_EQ(setting.GetText(), "a");
  EXPECT_EQ(setting.GetLayer(), qel::kLayerDefault);
}

TEST_F(BackendTest, MenuDefaultsStandInForTheRegistrysDefaults) {
  EXPECT_EQ(backend_.GetDefaultText("gpu.resolution_scale_x"), "2");
  EXPECT_EQ(backend_.GetDefaultText("gpu.resolution_scale_X"), "") << "matched exactly";
  EXPECT_EQ(backend_.GetDefaultText("t.now"), "a");
  // The value comes from the built-in defaults: a reset only drops the
  // pending value.
  ASSERT_TRUE(registry_->SetText(qel::kLayerProgram, "gpu.resolution_scale_x", "2"));
  registry_->Freeze();
  // The running value is "2" from the program layer and "3" waits beside it. The reset removes
  // "3", and GetText falls back to "2".
  ASSERT_TRUE(backend_.SetText("gpu.resolution_scale_x", "3"));
  ASSERT_TRUE(backend_.Reset("gpu.resolution_scale_x"));
  EXPECT_TRUE(backend_.PendingChanges().empty());
  EXPECT_EQ(backend_.GetText("gpu.resolution_scale_x"), "2");
  // The player's value: a reset sets the menu default, here a pending value.
  ASSERT_TRUE(registry_->SetText(qel::kLayerPlayer, "gpu.resolution_scale_y", "3"));
  // The player's "3" is the running value, so the menu default "2" differs from it and is kept as
  // pending. Had they been equal, no entry would remain.
  ASSERT_TRUE(backend_.Reset("gpu.resolution_scale_y"));
  EXPECT_EQ(backend_.PendingChanges(), (std::map<std::string, std::string>{{"gpu.resolution_scale_y", "2"}}));
  EXPECT_EQ(backend_.GetText("gpu.resolution_scale_y"), "2");
}

TEST_F(BackendTest, VibrationOffRequestsTheMotorsStop) {
  struct Case {
    std::string_view text;
    bool stop;
  };
  // The cases run in order on one setting. "false" follows "0", so vibration is already off and
  // the stop is requested again: setting an off value is enough, a change is not needed.
  for (const Case& c : {Case{"0", true}, Case{"false", true}, Case{"true", false}, Case{"1", false}}) {
    ASSERT_TRUE(backend_.SetText("hid.vibration", c.text)) << c.text;
    EXPECT_EQ(backend_.TakeMotorsOffRequest(), c.stop) << c.text;
    EXPECT_FALSE(backend_.TakeMotorsOffRequest()) << "taken once";
  }
}

TEST_F(BackendTest, CommandLineValuesAreLocked) {
  registry_->Freeze();
  // The pending "b" must be stored before the command line values arrive, since SetText refuses
  // the key afterwards.
  ASSERT_TRUE(backend_.SetText("t.restart", "b"));
  for (std::string_view key : {"t.now", "t.restart", "gpu.resolution_scale_x"}) {
    ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, key, "9"));
  }
  for (std::string_view key : {"t.now", "t.restart", "gpu.resolution_scale_x"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(backend_.IsLocked(key));
    EXPECT_FALSE(backend_.SetText(key, "c"));
    // A reset that goes through SetText is refused too (t.now's goes to the
    // registry: ACommandLineValueIsResetOnlyWhereTheResetSkipsSetText).
    if (key != "t.now") {
      EXPECT_FALSE(backend_.Reset(key));
    }
    EXPECT_EQ((*registry_->Find(key))->GetText(), "9");
  }
  EXPECT_EQ(backend_.PendingChanges(), (std::map<std::string, std::string>{{"t.restart", "b"}}))
      << "the pending store is not touched";
  EXPECT_FALSE(backend_.IsLocked("t.next"));
}

// Outside a frozen run a setting that applies now and has no menu default
// is reset by the registry, also when its value came from the command line;
// one that goes through SetText (a menu default, or a next-start setting) is
// refused, also when the command line gave the menu's default itself.
TEST_F(BackendTest, ACommandLineValueIsResetOnlyWhereTheResetSkipsSetText) {
  struct Given {
    std::string_view key;
    std::string_view text;
  };
  // The first two values differ from what a reset would give. The last equals the menu default
  // "2", which shows that the lock refuses the reset even when nothing would change.
  constexpr Given kGiven[] = {{"t.next", "9"}, {"gpu.resolution_scale_y", "9"}, {"gpu.resolution_scale_x", "2"}};
  ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, "t.now", "9"));
  for (const Given& given : kGiven) ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, given.key, given.text));
  EXPECT_TRUE(backend_.Reset("t.now"));
  EXPECT_EQ((*registry_->Find("t.now"))->GetText(), "a");
  for (const Given& given : kGiven) {
    SCOPED_TRACE(given.key);
    EXPECT_FALSE(backend_.Reset(given.key));
    EXPECT_EQ((*registry_->Find(given.key))->GetText(), given.text);
  }
  EXPECT_TRUE(backend_.PendingChanges().empty());
}

TEST(SameSettingTextTest, ComparesNumbersTruthAndText) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // The tolerance grows with the numbers: 0.5 apart at 1e9 is the same, 0.001 apart at 1 is not.
  // Near zero a purely relative tolerance would fail, yet "0" and "1e-10" match. "inf" needs care
  // because inf minus inf is not a number. Only lower-case "true" and "false" count as 1 and 0.
  const Case cases[] = {
      {" 1.0 ", "1", true},   {"1.0\t", "1.0000000001", true}, {"1", "1.001", false},
      {"1e9", "1000000000.5", true}, {"0", "1e-10", true}, {"-1", "-1.0", true},
      {"true", "1", true},    {"false", "0", true},        {"0", "false", true},
      {"True", "true", false}, {"yes", "true", false},     {"", "", true},
      {" a ", "a", true},     {"a b", "a  b", false},      {"", "0", false},
      {"rtv", "rtv", true},   {"inf", "inf", true},        {"1x", "1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameSettingText(c.a, c.b), c.same) << "'" << c.a << "' '" << c.b << "'";
    // The swapped call checks that the result does not depend on which text comes first.
    EXPECT_EQ(SameSettingText(c.b, c.a), c.same) << "'" << c.b << "' '" << c.a << "'";
  }
}

// The save copies the pending store on its own thread while the menu changes it.
TEST_F(BackendTest, ThePendingStoreIsCopiedUnderItsLock) {
  // Without the freeze the changes would not go through the pending store as next-start values.
  registry_->Freeze();
  std::thread save([this] {
    for (int i = 0; i < 2000; ++i) {
      const auto pending = backend_.PendingChanges();
      // Only t.restart is ever changed here, so a copy holds one entry or none.
      ASSERT_LE(pending.size(), 1u);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Even rounds store "b", and odd rounds return to the running "a", which erases the entry. The
    // map is thus changed in every round while the other thread copies it.
    ASSERT_TRUE(backend_.SetText("t.restart", i % 2 ? "a" : "b"));
    (void)backend_.IsRestartPending("t.restart");
    (void)backend_.GetText("t.restart");
  }
  // The thread uses the fixture's backend, so it has to end before the fixture is destroyed.
  save.join();
}

}  // namespace
}  // namespace corvale::settings_menu
