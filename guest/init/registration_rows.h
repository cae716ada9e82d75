#pragma once

// The start-up registration table: one row per registration initialiser, in
// the order the platform start-up runs them.

#include <span>

#include "guest/kit/kit.h"

namespace corvale::guest::init {

enum class RowKind : u8 {
  kClass,       // calls a class's type getter
  kTypedEntry,  // calls an entry type's type-slot getter
};

// What a row names its getter by. A class getter built as a getter row of
// the program is found through that row's record, which carries its id and
// its type cache word; every other getter is named here.
enum class GetterForm : u8 {
  kRecord,      // the getter row recorded under `key`; the row writes its cache word
  kGuest,       // the getter bound at `getter`; it keeps its own cache word
  kHost,        // a host getter with no guest address
  kSecondWord,  // kRecord's getter, but the row writes the class's second type word
};

struct RegistrationRow {
  const char* name;  // the class or entry type
  u32 key;           // the class's registration id, or the entry type's code
  RowKind kind;
  GetterForm form;
  u32 getter;               // kGuest: the getter's guest address
  u32 (*host)(Guest&);      // kHost
};

// The rows whose getters this program builds, in running order.
std::span<const RegistrationRow> RegistrationRows();

// The getter row recorded under a class id: its guest address and its type
// cache word; {0, 0} when the program has none.
struct RecordedGetter {
  u32 address;
  u32 cache;
};
RecordedGetter FindRecordedGetter(u32 id);

// Runs one row: calls its getter and stores the answer in the row's word.
// Answers what the getter returned.
u32 RunRegistrationRow(Guest& g, const RegistrationRow& row);

}  // namespace corvale::guest::init
