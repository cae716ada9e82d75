#pragma once

// A table check of an owner's settings, for tests of settings sections.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/base/settings.h"

namespace qel::testing {

// One setting as its owner declares it.
struct SettingRow {
  std::string key;
  SettingType type;
  std::string default_text;
  std::optional<double> minimum, maximum;
  std::vector<std::string> allowed;
  uint8_t timing = kApplyAtOnce;
  bool debug = false;
  bool reserved = false;  // the second constraint flag
};

// Expects the settings, in declaration order, to be exactly the rows: key,
// type, default (in effect, at layer 0), range, allowed values, apply timing,
// flags, and a description.
inline void ExpectSettingsTable(const std::vector<const SettingBase*>& settings, const std::vector<SettingRow>& rows) {
  ASSERT_EQ(settings.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const SettingRow& row = rows[i];
    const SettingBase& s = *settings[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(s.GetName(), row.key) << "declaration order";
    EXPECT_EQ(s.GetType(), row.type);
    EXPECT_EQ(s.GetDefaultText(), row.default_text);
    EXPECT_EQ(s.GetText(), row.default_text);
    EXPECT_EQ(s.GetLayer(), kLayerDefault);
    const SettingConstraints& c = s.GetConstraints();
    EXPECT_EQ(c.has_minimum, row.minimum.has_value());
    EXPECT_EQ(c.has_maximum, row.maximum.has_value());
    if (row.minimum) {
      EXPECT_EQ(c.minimum, *row.minimum);
    }
    if (row.maximum) {
      EXPECT_EQ(c.maximum, *row.maximum);
    }
    EXPECT_EQ(c.allowed_values, row.allowed);
    EXPECT_EQ(c.apply_timing, row.timing);
    EXPECT_EQ(c.debug, row.debug);
    EXPECT_EQ(c.reserved, row.reserved);
    EXPECT_FALSE(s.GetDescription().empty());
  }
}

}  // namespace qel::testing
