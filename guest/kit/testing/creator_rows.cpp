/*
 * Finds a creator row by a linear scan of the linked section records for its bound address, and
 * runs it over the tables the caller supplies.
 */
#include "guest/kit/testing/creator_rows.h"

namespace corvale::guest::testing {

QEL_SECTION_RECORDS(classes::CreatorRowRecord, qelcrow, LinkedCreatorRows)

const classes::CreatorRowRecord* CreatorRowAt(u32 creator) {
  for (const classes::CreatorRowRecord& record : LinkedCreatorRows()) {
    if (record.address == creator) return &record;
  }
  return nullptr;
}

std::optional<u32> CreateOverTables(Guest& g, u32 creator, u32 table, u32 member_table, u32 heap, u32 owner) {
  const classes::CreatorRowRecord* record = CreatorRowAt(creator);
  if (record == nullptr) return std::nullopt;
  // The inline form takes no member table, so member_table is ignored there.
  if (record->creator != nullptr) return classes::CreateOver(g, *record->creator, table, member_table, heap, owner);
  return classes::CreateInlineOver(g, *record->inline_creator, table, heap, owner);
}

}  // namespace corvale::guest::testing
