#pragma once

// Describe rows: an object's embedded records described in member order,
// each through a bounded staging text.

#include "guest/kit/members.h"

namespace corvale::guest::members {

// ---------------------------------------------------------------------------
// Describe (object, text): the base part's describe, then each listed
// embedded record's describe virtual in the row's order, appended to the
// text. A record writes into a staging text of kDescribeStaging bytes (its
// virtual fills it without bound), of which at most kDescribeChars
// characters are appended.

inline constexpr u32 kDescribeStaging = 4096;
inline constexpr u32 kDescribeChars = 255;

struct DescribeRow {
  u32 base = 0;  // the base part's describe (object, text), or 0
  u32 slot = 7;  // the records' describe virtual (record, text)
  std::array<u32, kMaxMembers> records{};  // offsets of kRecord members; a 0 ends the list

  constexpr size_t count() const {
    size_t n = 0;
    while (n < records.size() && records[n] != 0) ++n;
    return n;
  }
};

constexpr bool DescribedAreRecords(const Table& t, const DescribeRow& r) {
  for (size_t i = 0; i < r.count(); ++i) {
    bool found = false;
    for (size_t k = 0; k < t.count(); ++k) {
      const Member& m = t.members[k];
      if (m.offset == r.records[i]) found = m.kind == Kind::kRecord && !m.record.plain;
    }
    if (!found) return false;
  }
  return true;
}

template <const Table& T, const DescribeRow& R>
void DescribeMembers(Guest& g, u32 object, u32 text) {
  if (R.base != 0) g.CallAt(R.base, object, text);
  GuestFrame frame(g, kDescribeStaging);
  const u32 staging = frame.Locals();
  for (size_t i = 0; i < R.count(); ++i) {
    g.Write<u8>(staging, 0);
    g.CallVirtual(object + R.records[i], R.slot, staging);
    g.Write<u8>(staging + kDescribeChars, 0);
    g.Call(guest::core::routine::StrCat, text, staging);
  }
}

}  // namespace corvale::guest::members

#define GUEST_MEMBER_DESCRIBE(address, table, ...)                                                            \
  static constexpr ::corvale::guest::members::DescribeRow qelmembers_describe_##address = __VA_ARGS__;      \
  static_assert(::corvale::guest::members::DescribedAreRecords(table, qelmembers_describe_##address),        \
                "describe " #address ": an entry names no record row of " #table);                          \
  GUEST_FUNCTION(address, (::corvale::guest::members::DescribeMembers<table, qelmembers_describe_##address>)); \
  QEL_GUEST_REFERENCE(address, kBase, qelmembers_describe_##address.base, "base describe");                \
  QEL_GUEST_REFERENCE(address, kRoutine, AddressOf(::corvale::guest::core::routine::StrCat), "text append")
