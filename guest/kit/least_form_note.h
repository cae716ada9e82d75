#pragma once

// The records by which least forms say why they stand, read by the table
// generator's census and by the check that every least form says why it
// stands (guest/kit/least_form_census.h). Least forms of routines are written
// with guest/kit/least_forms.h; title data at an address that nothing gives
// with GUEST_TITLE_DATA_LEAST_FORM (guest/kit/routine.h).

#include <span>

#include "guest/kit/sections.h"
#include "guest/kit/types.h"

namespace corvale::guest::least {

enum class LeastFormKind : u32 {
  kRoutine = 0,  // a routine's least form: at its guest address, or a host least form
  kTitleData,    // title data whose address nothing gives: `address` is the one the code uses
};

// Why a least form stands where it does: which area asks for it and what is
// missing (its own area gives no body, or no address, or it waits for an
// area still to be translated). One record per least form that names its
// reason, in the section "qelleast".
struct LeastFormNote {
  u32 address;  // 0 for a host least form, which has no guest address
  u32 line;
  const char* name;  // a host least form's name; for an addressed one, its logging body's or null; title data's name
  const char* reason;
  const char* file;
  LeastFormKind kind = LeastFormKind::kRoutine;
};

// Every least-form note linked into this program.
std::span<const LeastFormNote> LinkedLeastFormNotes();

// A routine's body that notes itself not translated (least::NoteNotTranslated)
// leaves the address it names in the section "qelself" when it is compiled
// (for ELF), so that the table generator sees a body that poses as the
// routine's own.
struct SelfNotedAddress {
  u32 address;
  u32 reserved;
};
static_assert(sizeof(SelfNotedAddress) == 8, "the assembler writes these records as two words");

// Every address that a body linked into this program notes not translated
// (an address may stand more than once).
std::span<const SelfNotedAddress> LinkedSelfNotedAddresses();

}  // namespace corvale::guest::least

#define QEL_LEAST_FORM_NOTE_KIND(tag, address, name, reason, kind)                                               \
  [[gnu::used, QEL_SECTION("qelleast"), gnu::aligned(8)]] static constinit ::corvale::guest::least::LeastFormNote \
      qelleast_##tag = {(address), __LINE__, (name), (reason), __FILE__, ::corvale::guest::least::LeastFormKind::kind}

#define QEL_LEAST_FORM_NOTE_NAMED(tag, address, name, reason) \
  QEL_LEAST_FORM_NOTE_KIND(tag, address, name, reason, kRoutine)
