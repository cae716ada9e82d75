#pragma once

// What a class's type getter passes to RegisterType beside its id, parent and
// flags: its creator, its name and second texts and its two extra words.
// Each is title data (a routine's address, a text's, a word's). Where nothing
// gives one, it is a title-data least form that stands at kNoCreator or
// kNoText, declared once in the folder that owns the getter with the class's
// registration id and the word it stands for, and the getter's row names it:
//
//   GUEST_REGISTRATION_LEAST_FORM(kClass511Name, kNoText, 511, kName, "registered as Class511's name text by ...");
//   GUEST_TYPE_GETTER_BY_ID(0x821C97E8, {..., .id = 511, .name = title::kClass511Name});
//
// So every zero that a registration passes is either a counted datum or one
// that its class passes by design (a class without a creator, a companion's
// second text, the extra words of a class that takes its parent's). The
// declarations leave one record each in the section "qelrdat", read by the
// test that matches the registrations of the start-up to their data; the
// program reads none of them.
#include "guest/kit/routine.h"
#include "guest/kit/sections.h"

namespace corvale::guest::classes {

enum class RegisteredWord : u8 {
  kCreator = 1,
  kName,   // the name text
  kSort,   // the second text
  kWordA,  // the first extra word
  kWordB,  // the second extra word
};

struct RegistrationDatumRecord {
  u32 id;  // the class's registration id
  RegisteredWord word;
  u8 reserved[3];
  const char* name;  // the datum's
};
static_assert(sizeof(RegistrationDatumRecord) == 16);

}  // namespace corvale::guest::classes

#ifdef QEL_GUEST_DECLARATION_RECORDS
#define QEL_GUEST_REGISTRATION_DATUM(name, class_id, word)                                                                \
  [[gnu::used, QEL_SECTION("qelrdat"), gnu::aligned(8)]] static constinit ::corvale::guest::classes::RegistrationDatumRecord \
      qelrdat_##name = {(class_id), ::corvale::guest::classes::RegisteredWord::word, {}, #name}
#else
#define QEL_GUEST_REGISTRATION_DATUM(name, class_id, word) static_assert(true)
#endif

// `word` names a RegisteredWord; `address` is kNoCreator or kNoText.
#define GUEST_REGISTRATION_LEAST_FORM(name, address, class_id, word, reason) GUEST_TITLE_DATA_LEAST_FORM(name, address, reason); \
  QEL_GUEST_REGISTRATION_DATUM(name, class_id, word)
