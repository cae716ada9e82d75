#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest/kit/binding.h"
#include "guest/kit/least_form_listing.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/routine.h"

namespace corvale::guest {
namespace {

// Stand-ins at test addresses, beside a body of their own.
GUEST_NO_EFFECT(0x82100390);
GUEST_NOT_TRANSLATED(0x82100380);
GUEST_ANSWER(0x821003A0, 1);
GUEST_NOT_TRANSLATED(0x821003D0, "asked for by the test area; its own area gives no body");
GUEST_ANSWER(0x821003E0, 2, "an idle world's answer");
GUEST_HOST_LEAST_FORM(HostStandIn, "asked for by the test area; no address is known");
u32 Bodied(Guest&, u32 x) { return x; }
GUEST_FUNCTION(0x821003B0, Bodied);

TEST(Declarations, RoutinesStillOnLeastFormsAreListedInAddressOrder) {
  auto resolved = ResolveBindings(LinkedBindings());
  ASSERT_TRUE(resolved);
  const DeclarationRecord declarations[] = {
      {0x82100390, 1, DeclarationKind::kRawRoutine, {}, "NoEffectRaw", "guest/a/routines.h", nullptr},
      {0x821003B0, 2, DeclarationKind::kRoutine, {}, "WithBody", "guest/a/routines.h", nullptr},
      {0x82100380, 3, DeclarationKind::kRoutine, {}, "NotTranslatedYet", "guest/a/routines.h", nullptr},
      {0x821003C0, 4, DeclarationKind::kRoutine, {}, "BoundNowhere", "guest/a/routines.h", nullptr},
      {0x821003A0, 5, DeclarationKind::kRoutine, {}, "IdleAnswer", "guest/a/routines.h", nullptr},
      {0x82100390, 6, DeclarationKind::kTitleData, {}, "kDataAtAStandIn", "guest/a/title_data.h", nullptr},
  };
  std::vector<std::string> names;
  for (const DeclarationRecord* d : DeclarationsOnLeastForms(*resolved, declarations)) names.push_back(d->name);
  // A body is not listed, nor title data; a routine that nothing binds is the
  // declaration check's fault, not a body still to come.
  EXPECT_EQ(names, (std::vector<std::string>{"NotTranslatedYet", "NoEffectRaw", "IdleAnswer"}));
}

TEST(LeastFormNotes, EachMarkedLeastFormLeavesItsReasonAndUnmarkedOnesNone) {
  std::vector<std::string> notes;
  for (const least::LeastFormNote& note : least::LinkedLeastFormNotes()) {
    const bool ours = std::string(note.file).ends_with("least_forms_test.cpp");
    if (!ours) continue;
    notes.push_back(fmt::format("{:08X} {} {}", note.address, note.name ? note.name : "-", note.reason));
  }
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "00000000 HostStandIn asked for by the test area; no address is known",
                       "821003D0 - asked for by the test area; its own area gives no body",
                       "821003E0 - an idle world's answer",
                   }));
  // The marked ones are bound like the unmarked ones.
  auto resolved = ResolveBindings(LinkedBindings());
  ASSERT_TRUE(resolved);
  int found = 0;
  for (const ResolvedBinding& b : *resolved) found += b.address == 0x821003D0 || b.address == 0x821003E0;
  EXPECT_EQ(found, 2);
}

}  // namespace
}  // namespace corvale::guest
