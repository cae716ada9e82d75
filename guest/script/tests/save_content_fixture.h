#pragma once

// The front end's save content on a chosen device, rooted at a temporary
// folder: its title texts (the content root, the directory and file path
// formats, the search patterns) put in place.
#include <gtest/gtest.h>

#include "guest/platform/saves.h"
#include "guest/platform/tests/services_fixture.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {

class SaveContentTest : public platform::testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    env.PutTitleText(guest::platform::title::kContentRoot, "save:");
    env.PutTitleText(guest::core::title::kLanguageSecondFormat, "corvale");
    env.PutTitle<u16>(guest::platform::title::kDisplayNameFormat, 0);
    env.PutTitleText(guest::platform::title::kDirectoryFormat, "save:\\%s");
    env.PutTitleText(guest::platform::title::kFilePathFormat, "save:\\%s\\%s");
    env.PutTitleText(guest::platform::title::kPatternWithName, "save:\\%s\\*");
    env.PutTitleText(guest::platform::title::kPattern, "save:\\*");
    env.PutTitleText(guest::core::title::kPathSeparators, ".");
    env.PutTitleText(guest::platform::title::kSkipName2, "..");
    g.Write<u32>(guest::platform::title::kFindHandle, 0xFFFFFFFF);
    g.Write<u16>(guest::core::title::kSlotNameMask, 1);
    ASSERT_EQ(platform::SaveContentSelectDevice(g), 1u);
  }
};

// What a save record's writer and reader read besides the save content: the
// sync title data, holds of no seconds, the slot file format, an empty default
// name, and the element evaluations they make answering nothing.
inline void PutSaveRecordTitleData(guest::testing::GuestEnvironment& env) {
  PutSyncTitleData(env);
  // The worker's holds wait for these seconds: none here.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 0.0f);
  env.PutTitleText(guest::script::title::kSlotFileFormat, "slot%d");
  env.PutTitle<u16>(guest::script::title::kDefaultName, 0);
  env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).ReturnsFloat(0.0);
  env.FakeAt(AddressOf(guest::script::routine::GetCurrentSlotEntry)).Returns(static_cast<u32>(-1));
  env.FakeAt(AddressOf(guest::script::routine::FloatArrayListAssignFromMembers));
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement));
  env.FakeAt(AddressOf(guest::script::routine::FloatParamRecordInit));
}

}  // namespace corvale::guest::script::testing
