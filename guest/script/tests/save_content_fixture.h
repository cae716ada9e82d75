#pragma once

// The front end's save content on a chosen device, rooted at a temporary
// folder: its title texts (the content root, the directory and file path
// formats, the search patterns) put in place.
#include <gtest/gtest.h>

#include "guest/platform/saves.h"
#include "guest/platform/tests/services_fixture.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"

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

}  // namespace corvale::guest::script::testing
