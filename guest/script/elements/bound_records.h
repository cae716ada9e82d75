#pragma once

// The bound record's (Class7ABC85D2) root element and the test of its box
// that its flagged refresh starts with: a caller that skips the refresh's
// call while that body is bound makes the same test.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

inline constexpr u32 kBoundRecordRoot = 112;
inline constexpr u32 kBoundRootFlags = 24;
inline constexpr u32 kBoundRootBoxDirty = 0x0200 | 0x0800 | 0x1000;

// Whether the root's box has changed since its bounds were computed: the
// flagged refresh has work only then.
inline bool BoundRootBoxDirty(const Guest& g, u32 record) {
  return (g.Read<u32>(record + kBoundRecordRoot + kBoundRootFlags) & kBoundRootBoxDirty) != 0;
}

}  // namespace corvale::guest::script::elements
