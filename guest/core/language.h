#pragma once

#include "guest/kit/kit.h"

// The language table: the language names and values the title offers, the
// one in use, and the localised files chosen by it.
namespace corvale::guest::core {

inline constexpr u32 kLanguageCount = 12;
inline constexpr u32 kTextFieldMarker = 0xBBBBBBBB;

struct LanguageTable {
  be<u32> vtable;
  be<u32> context;
  char first[256];
  char second[256];
  u8 enabled[kLanguageCount];
  be<u32> value[kLanguageCount];
};
GUEST_SIZE(LanguageTable, 580);
GUEST_OFFSET(LanguageTable, first, 8);
GUEST_OFFSET(LanguageTable, second, 264);
GUEST_OFFSET(LanguageTable, enabled, 520);
GUEST_OFFSET(LanguageTable, value, 532);

}  // namespace corvale::guest::core
