#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <string>
#include <vector>

#include "guest/kit/binding.h"
#include "guest/kit/least_form_census.h"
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

TEST(LeastFormNotes, ANoEffectFormReachedIsNotedOnceARound) {
  least::ForgetNoEffectFormsReached();
  PPCContext ctx{};
  ctx.r3.u64 = 7;
  least::NoEffect<0x82100390>(ctx, nullptr);
  least::NoEffect<0x82100390>(ctx, nullptr);
  EXPECT_EQ(ctx.r3.u64, 0u);
  EXPECT_EQ(least::NoEffectFormsReached(), std::vector<u32>{0x82100390});
  least::ForgetNoEffectFormsReached();
  EXPECT_TRUE(least::NoEffectFormsReached().empty());
  least::NoEffect<0x82100390>(ctx, nullptr);
  EXPECT_EQ(least::NoEffectFormsReached(), std::vector<u32>{0x82100390}) << "noted again in the next round";
  least::ForgetNoEffectFormsReached();
}

// ---- The census and the check that every least form says why it stands ----

void Stub(PPCContext&, u8*) {}

BindingRecord Bind(u32 address, BindingKind kind, const char* name, const char* file) {
  return {address, kind, {}, 0, 7, &Stub, "symbol", name, file, nullptr, nullptr};
}

constexpr const char* kRoot = "/src/corvale/";

TEST(Census, FoldersAreTheGuestAreasOrTheTopFolderWhereverTheCompilerStood) {
  const struct {
    const char* file;
    const char* folder;
  } cases[] = {
      {"/src/corvale/guest/script/classes/least_forms.cpp", "guest/script"},
      {"../../../guest/core/heap.cpp", "guest/core"},
      {"./guest/app/movies.cpp", "guest/app"},
      {"/src/corvale/title/hooks/replaced_bodies.cpp", "title"},
      {"title/frame_hooks.cpp", "title"},
      {"/src/corvale/guest/kit.h", "guest"},
  };
  for (const auto& c : cases) EXPECT_EQ(CensusFolder(c.file, kRoot), c.folder) << c.file;
}

// Of a list of addresses, those that hold a least form (a template or a
// noted body) or a platform stand-in, in address order and once each; a
// body of its own, an override, an import and an unbound address are not.
TEST(Census, LeastFormsAtListedAddressesAreTheTemplatesNotedBodiesAndStandIns) {
  const BindingRecord bindings[] = {
      Bind(0x82100040, BindingKind::kBody, "::corvale::guest::least::NotTranslated<0x82100040>",
           "/src/corvale/guest/script/least_forms.cpp"),
      Bind(0x82100000, BindingKind::kBody, "Translated", "/src/corvale/guest/script/a.cpp"),
      Bind(0x82100010, BindingKind::kBody, "PartialBody", "../../guest/script/b.cpp"),
      Bind(0x82100020, BindingKind::kBody, "AtExit", "/src/corvale/guest/console/c_runtime.cpp"),
      Bind(0x82100030, BindingKind::kBody, "Replaced", "/src/corvale/guest/app/b.cpp"),
      Bind(0x82100030, BindingKind::kOverride, "Hook", "/src/corvale/title/hooks/c.cpp"),
      Bind(0x82100050, BindingKind::kImport, "qel::kernel::exports::XGetVideoMode", "/src/corvale/guest/console/i.cpp"),
      Bind(0x82100060, BindingKind::kBody, "::corvale::guest::least::NoEffect<0x82100060>",
           "/src/corvale/guest/core/least_forms.cpp"),
  };
  const least::LeastFormNote notes[] = {
      {0x82100010, 4, nullptr, "asked for by the ops; no address for the rest", "/src/corvale/guest/script/b.cpp"},
  };
  // 0x82100060 is a least form that the list does not name; 0x82100070 is bound nowhere.
  const u32 addresses[] = {0x82100040, 0x82100000, 0x82100010, 0x82100020, 0x82100030,
                           0x82100050, 0x82100070, 0x82100010};
  std::vector<std::string> found;
  for (const StandingLeastForm& f : LeastFormsAt(bindings, notes, addresses, kRoot)) {
    found.push_back(fmt::format("{:08X} {} {} {}", f.address, f.stand_in ? "stand-in" : "least", f.name, f.place));
  }
  EXPECT_EQ(found, (std::vector<std::string>{
                       "82100010 least PartialBody guest/script/b.cpp:7",
                       "82100020 stand-in AtExit guest/console/c_runtime.cpp:7",
                       "82100040 least ::corvale::guest::least::NotTranslated<0x82100040> guest/script/least_forms.cpp:7",
                   }));
}

TEST(Census, CountsEachKindPerFolderAndWhichLeastFormsSayWhy) {
  const BindingRecord bindings[] = {
      Bind(0x82100000, BindingKind::kBody, "Translated", "/src/corvale/guest/core/a.cpp"),
      Bind(0x82100010, BindingKind::kBody, "::corvale::guest::least::NotTranslated<0x82100010>",
           "/src/corvale/guest/core/least_forms.cpp"),
      Bind(0x82100020, BindingKind::kBody, "::corvale::guest::least::NoEffect<0x82100020>",
           "../../guest/core/least_forms.cpp"),
      // A hand-written stand-in that a note calls a least form.
      Bind(0x82100030, BindingKind::kBody, "PartialBody", "/src/corvale/guest/app/b.cpp"),
      Bind(0x82100040, BindingKind::kBody, "Replaced", "/src/corvale/guest/app/b.cpp"),
      Bind(0x82100040, BindingKind::kOverride, "Hook", "/src/corvale/title/hooks/c.cpp"),
      Bind(0x823B399C, BindingKind::kImport, "qel::kernel::exports::XNotifyGetNext", "/src/corvale/guest/console/i.cpp"),
      Bind(0x823B39AC, BindingKind::kImport, "qel::kernel::exports::XGetVideoMode", "/src/corvale/guest/console/i.cpp"),
      // Bodies that show themselves least forms (they note themselves not
      // translated, or log a least form): marked at the address, and not.
      Bind(0x82100050, BindingKind::kBody, "MarkedPartial", "/src/corvale/guest/core/c.cpp"),
      Bind(0x82100060, BindingKind::kBody, "Posing", "/src/corvale/guest/core/c.cpp"),
  };
  const u32 self_noted[] = {0x82100050, 0x82100060, 0x82100010};
  const least::LeastFormNote notes[] = {
      {0x82100010, 3, nullptr, "asked for by the core; no body", "/src/corvale/guest/core/least_forms.cpp"},
      {0x82100050, 8, "MarkedPartial", "asked for by the core; its last step is not given", "/src/corvale/guest/core/c.cpp"},
      // Title data whose address nothing gives: one in a header seen from two
      // files, one of another folder.
      {0x82000F30, 9, "kCoreAuxName", "registered by the core; no address for it", "/src/corvale/guest/core/title_data.h",
       least::LeastFormKind::kTitleData},
      {0x82000F30, 9, "kCoreAuxName", "registered by the core; no address for it", "../../guest/core/title_data.h",
       least::LeastFormKind::kTitleData},
      {0x82008640, 5, "kClass766Vtable", "written by the world; no address for it", "/src/corvale/guest/world/title_data.h",
       least::LeastFormKind::kTitleData},
      {0x82100030, 4, nullptr, "asked for by the app; no address for the rest", "/src/corvale/guest/app/b.cpp"},
      {0x823B39AC, 5, nullptr, "the runtime does not offer it", "/src/corvale/guest/console/i.cpp"},
      {0, 9, "HostOne", "asked for by the app", "/src/corvale/guest/app/b.cpp"},
      // The same header's note seen from two files counts once.
      {0, 2, "HostTwo", "asked for by the core", "/src/corvale/guest/core/h.h"},
      {0, 2, "HostTwo", "asked for by the core", "../../guest/core/h.h"},
  };
  Census census = TakeCensus(bindings, notes, kRoot, self_noted);
  // Two host least forms of the app that the sources show and no note marks.
  AddUnmarkedHostLeastForms(census, "guest/app/c.cpp", 2);
  const auto& core = census.folders.at("guest/core");
  EXPECT_EQ(std::tie(core.bodies, core.least_forms, core.least_unmarked, core.host_least_forms, core.title_data_least),
            std::make_tuple(1u, 4u, 2u, 1u, 1u));
  EXPECT_EQ(census.folders.at("guest/world").title_data_least, 1u);
  const auto& app = census.folders.at("guest/app");
  EXPECT_EQ(std::tie(app.bodies, app.least_forms, app.least_unmarked, app.host_least_forms, app.host_unmarked),
            std::make_tuple(1u, 1u, 0u, 1u, 2u));
  EXPECT_EQ(census.folders.at("title").overrides, 1u);
  const auto& console = census.folders.at("guest/console");
  EXPECT_EQ(std::tie(console.imports, console.import_least), std::make_tuple(2u, 1u));
  EXPECT_EQ(std::tie(census.total.bodies, census.total.least_forms, census.total.least_unmarked,
                     census.total.host_least_forms, census.total.title_data_least, census.total.overrides,
                     census.total.imports),
            std::make_tuple(2u, 5u, 2u, 2u, 2u, 1u, 2u));
  const std::string table = FormatCensus(census);
  EXPECT_NE(table.find("guest/core"), std::string::npos) << table;
  EXPECT_NE(table.find("title data"), std::string::npos) << table;
  EXPECT_NE(table.find("2 bound bodies; 5 least forms at guest addresses, 3 of them with a reason and 2 without; 4 "
                       "host least forms, 2 of them with a reason and 2 without; 2 title-data least forms; 1 host "
                       "overrides; 2 import thunks, 1 of them least forms of the runtime"),
            std::string::npos)
      << table;
}

TEST(Census, TheCheckNamesLeastFormsWithoutAReasonEmptyReasonsAndNotesWhereNothingIsBound) {
  const BindingRecord bindings[] = {
      Bind(0x82100010, BindingKind::kBody, "::corvale::guest::least::NotTranslated<0x82100010>",
           "/src/corvale/guest/core/least_forms.cpp"),
      Bind(0x82100020, BindingKind::kBody, "::corvale::guest::least::NoEffect<0x82100020>",
           "/src/corvale/guest/core/least_forms.cpp"),
      Bind(0x82100030, BindingKind::kBody, "::corvale::guest::least::NoEffect<0x82100030>",
           "/src/corvale/guest/core/least_forms.cpp"),
  };
  const least::LeastFormNote notes[] = {
      {0x82100020, 3, nullptr, "asked for by the core; no body", "/src/corvale/guest/core/least_forms.cpp"},
      {0x82100030, 4, nullptr, "", "/src/corvale/guest/core/least_forms.cpp"},
      {0x82100050, 5, nullptr, "left behind", "/src/corvale/guest/core/least_forms.cpp"},
      {0, 6, "Host", "", "/src/corvale/guest/core/least_forms.cpp"},
      {0x82000F30, 7, "kCoreAuxName", "", "/src/corvale/guest/core/title_data.h", least::LeastFormKind::kTitleData},
      {0x82000F18, 8, "kCoreClassASort", "registered by the core; no address for it", "/src/corvale/guest/core/title_data.h",
       least::LeastFormKind::kTitleData},
  };
  EXPECT_EQ(LeastFormsWithoutReason(bindings, notes, kRoot),
            (std::vector<std::string>{
                "82100010 ::corvale::guest::least::NotTranslated<0x82100010> (guest/core/least_forms.cpp:7) is a "
                "least form that says no reason",
                "82100030 (guest/core/least_forms.cpp:4) has a note with an empty reason",
                "82100050 (guest/core/least_forms.cpp:5) has a note, but nothing is bound there",
                "host least form Host (guest/core/least_forms.cpp:6) has an empty reason",
                "title data kCoreAuxName at 82000F30 (guest/core/title_data.h:7) is a least form with an empty reason",
            }));
}

// A file of host code: which places show a host least form.
constexpr std::string_view kHostSource = R"(// Stand-ins of this area: each is a least form.
#include "guest/kit/log_once.h"

#define AREA_LEAST(name) GUEST_LOG_ONCE(kWarning, "corvale: {} is a least form; nothing done", name)

namespace corvale::guest::area {

u32 KeyOf(Guest& g, u32 object) {
  // A least form until the owner's arrays are translated.
  GUEST_LOG_ONCE(kWarning, "corvale: an object's key is a least form; its code is 0");
  return 0;
}

void Cut(Guest& g, u32 count) {
  if (count > 8) GUEST_LOG_ONCE(kWarning, "corvale: {} bones are cut to 8", count);
}

bool Lookup(Guest&, u32 table,
            u32 text) {
  GUEST_LOG_ONCE(kWarning,
                 "corvale: the table's lookup is not translated; "
                 "it answers false");
  return false;
}

void First(Guest&) { AREA_LEAST("First"); }
void Second(Guest&) {
  AREA_LEAST("Second");
}

void ShowBody(PPCContext& ctx, u8* base) { least::NotTranslated<0x82259630>(ctx, base); }
GUEST_FUNCTION(0x82100090, least::NoEffect<0x82100090>);
constexpr const char* kTemplateText = "least::NoEffect<";

}  // namespace corvale::guest::area
)";

TEST(HostLeastForms, ThePlacesThatLogALeastFormOrRunATemplateAreFoundWithTheirFunctions) {
  std::vector<std::string> found;
  for (const HostLeastFormSite& site : FindHostLeastFormSites(kHostSource)) {
    found.push_back(fmt::format("{} {}", site.line, site.function));
  }
  // Not the comments, not the other log, not the binding line nor a text;
  // the helper macro at each use.
  EXPECT_EQ(found, (std::vector<std::string>{"10 KeyOf", "20 Lookup", "26 First", "28 Second", "31 ShowBody"}));
}

TEST(HostLeastForms, ANoteMarksTheFunctionOfItsNameAndAnyOtherNoteOneMoreSite) {
  const char* file = "/src/corvale/guest/area/stand_ins.cpp";
  const least::LeastFormNote notes[] = {
      {0, 40, "Lookup", "asked for by the queries; the table gives no body", file},
      {0, 41, "SecondHelper", "asked for by the area", file},
      {0, 5, "KeyOf", "a note of another file", "/src/corvale/guest/other/stand_ins.cpp"},
  };
  const std::string first = "guest/area/stand_ins.cpp:26: host least form in First marked by no GUEST_HOST_LEAST_FORM: void "
                            "First(Guest&) { AREA_LEAST(\"First\"); }";
  const std::string second = "guest/area/stand_ins.cpp:28: host least form in Second marked by no GUEST_HOST_LEAST_FORM: "
                             "AREA_LEAST(\"Second\");";
  const std::string show = "guest/area/stand_ins.cpp:31: host least form in ShowBody marked by no GUEST_HOST_LEAST_FORM: void "
                           "ShowBody(PPCContext& ctx, u8* base) { least::NotTranslated<0x82259630>(ctx, base); }";
  EXPECT_EQ(MarkLeastFormSites("guest/area/stand_ins.cpp", kHostSource, {}, notes, kRoot).unmarked,
            (std::vector<std::string>{first, second, show}));
  // An addressed least form's note that names its logging body marks that
  // body's log; one that names no logging body marks no other site.
  const least::LeastFormNote addressed[] = {
      notes[0], notes[1], notes[2],
      {0x82100094, 42, "First", "asked for by the area; its texts have no address", file},
      {0x82100098, 43, "Elsewhere", "asked for by the area; its texts have no address", file},
  };
  EXPECT_EQ(MarkLeastFormSites("guest/area/stand_ins.cpp", kHostSource, {}, addressed, kRoot).unmarked,
            (std::vector<std::string>{second, show}));
}

// A file of bound bodies, two of which show themselves least forms, beside a
// host least form whose function is named apart from its note.
constexpr std::string_view kBodySource = R"(namespace corvale::guest::area {

u32 PartialStep(Guest& g, u32 x) {
  GUEST_LOG_ONCE(kWarning, "corvale: the step's last part is a least form; it is passed over");
  return x;
}
GUEST_FUNCTION(0x82100200, PartialStep);

void PosingStep(Guest&) { least::NoteNotTranslated<0x82100240>(); }
GUEST_FUNCTION(0x82100240, (area::PosingStep<1>));

u8 TextNewLine(Guest&, u32) {
  AREA_LEAST("TextLayout::NewLine");
  return 0;
}
GUEST_HOST_LEAST_FORM(TextLayoutNewLine, "asked for by the area; the layout gives no address");

}  // namespace corvale::guest::area
)";

TEST(HostLeastForms, ASiteInABodyBoundFromItsFileIsThatBodysAndNoHostNoteTakesIt) {
  const char* file = "/src/corvale/guest/area/steps.cpp";
  const BindingRecord bindings[] = {
      Bind(0x82100200, BindingKind::kBody, "PartialStep", file),
      Bind(0x82100240, BindingKind::kBody, "(area::PosingStep<1>)", file),
      // A body of the same name bound from another file is not this file's.
      Bind(0x82100280, BindingKind::kBody, "TextNewLine", "/src/corvale/guest/other/b.cpp"),
  };
  const least::LeastFormNote notes[] = {{0, 19, "TextLayoutNewLine", "asked for by the area", file}};
  // The area's logging macro, defined in the file.
  const std::string source = "#define AREA_LEAST(name) GUEST_LOG_ONCE(kWarning, \"corvale: {} is a least form\", name)\n" +
                             std::string(kBodySource);
  const MarkedSites marked = MarkLeastFormSites("guest/area/steps.cpp", source, bindings, notes, kRoot);
  EXPECT_EQ(marked.bodies, (std::vector<u32>{0x82100200, 0x82100240}));
  EXPECT_EQ(marked.unmarked, std::vector<std::string>{});
  std::vector<std::string> functions;
  for (const HostLeastFormFunction& f : marked.host_functions) functions.push_back(f.name + " " + f.place);
  EXPECT_EQ(functions, std::vector<std::string>{"TextNewLine guest/area/steps.cpp:14"});
  // Without the bindings the bodies' sites are host least forms, and the one
  // note marks only one of the three.
  EXPECT_EQ(MarkLeastFormSites("guest/area/steps.cpp", source, {}, notes, kRoot).unmarked.size(), 2u);
}

// A body that shows itself a least form stands as one only when a note marks
// it at its address; a template there is marked already.
TEST(Census, BodiesThatShowThemselvesLeastFormsStopTheBuildUnlessANoteMarksThem) {
  const char* file = "/src/corvale/guest/area/steps.cpp";
  const BindingRecord bindings[] = {
      Bind(0x82100200, BindingKind::kBody, "PartialStep", file),
      Bind(0x82100240, BindingKind::kBody, "(area::PosingStep<1>)", file),
      Bind(0x82100280, BindingKind::kBody, "MarkedStep", file),
      Bind(0x821002C0, BindingKind::kBody, "::corvale::guest::least::NotTranslated<0x821002C0>", file),
      Bind(0x82100300, BindingKind::kBody, "Translated", file),
      Bind(0x82100340, BindingKind::kOverride, "Hook", "/src/corvale/title/hooks/c.cpp"),
  };
  const least::LeastFormNote notes[] = {
      {0x82100280, 9, "MarkedStep", "asked for by the area; its last step is not given", file},
      {0x821002C0, 10, nullptr, "asked for by the area; no body", file},
  };
  const u32 self_noted[] = {0x82100240, 0x82100280, 0x821002C0, 0x82100340};
  const u32 logging[] = {0x82100200, 0x82100280};
  EXPECT_EQ(UnmarkedLeastFormBodies(bindings, notes, self_noted, logging, kRoot),
            (std::vector<std::string>{
                "PartialStep is bound at 82100200 (guest/area/steps.cpp:7) and logs itself a least form, but no note "
                "marks it: mark it at its address (GUEST_LEAST_FORM_BODY) with why it stands, or let it do its work",
                "(area::PosingStep<1>) is bound at 82100240 (guest/area/steps.cpp:7) and notes itself a least form, "
                "but no note marks it: mark it at its address (GUEST_LEAST_FORM_BODY) with why it stands, or let it do "
                "its work",
                "the routine at 82100340 is noted not translated, but no body is bound there: only the body bound at "
                "an address notes that address",
            }));
  EXPECT_EQ(UnmarkedLeastFormBodies(bindings, notes, {}, {}, kRoot), std::vector<std::string>{});
}

// Each body that notes itself not translated leaves its address when it is
// compiled: this file's templates that log do, the no-effect one does not.
TEST(LeastFormNotes, BodiesThatNoteThemselvesLeaveTheirAddresses) {
#if defined(_WIN32)
  GTEST_SKIP() << "the program built for Windows leaves no records of bodies that note themselves";
#else
  std::vector<u32> noted;
  for (const least::SelfNotedAddress& record : least::LinkedSelfNotedAddresses()) noted.push_back(record.address);
  for (const u32 address : {0x82100380u, 0x821003D0u}) {
    EXPECT_NE(std::find(noted.begin(), noted.end(), address), noted.end()) << std::hex << address;
  }
  EXPECT_EQ(std::find(noted.begin(), noted.end(), 0x82100390u), noted.end());
#endif
}

// A host least form has its note's name and its function's: either one that
// a known routine has gives it away, unless it is given apart.
TEST(Census, AHostLeastFormIsHeldToItsFunctionsNameAsWellAsItsNotes) {
  const char* file = "/src/corvale/guest/area/steps.cpp";
  const least::LeastFormNote notes[] = {
      {0, 19, "TextLayoutNewLine", "asked for by the area", file},
      {0, 30, "ReadKey", "asked for by the area", file},
  };
  const KnownRoutine known[] = {{0x820A2138, "TextNewLine"}, {0x820A2200, "Track::ReadKey"}, {0x820A2300, "Other::Skip"}};
  const HostLeastFormFunction functions[] = {
      {"TextNewLine", "guest/area/steps.cpp:15"},
      {"TextNewLine", "guest/area/steps.cpp:16"},  // two sites of one function
      {"ReadKey", "guest/area/steps.cpp:29"},      // named as its note is: once
      {"Skip", "guest/area/steps.cpp:40"},         // given apart
  };
  const std::string apart[] = {"Skip"};
  EXPECT_EQ(LeastFormsOfKnownRoutines({}, notes, known, apart, kRoot, functions),
            (std::vector<std::string>{
                "host least form ReadKey (guest/area/steps.cpp:30) has the name of the routine Track::ReadKey at "
                "820A2200: bind it there or call what is bound there",
                "host least form in TextNewLine (guest/area/steps.cpp:15) has the name of the routine TextNewLine at "
                "820A2138: bind it there or call what is bound there",
            }));
  // By the notes' names alone TextNewLine passes, and Skip is a stale name apart.
  EXPECT_EQ(LeastFormsOfKnownRoutines({}, notes, known, apart, kRoot).size(), 2u);
}

// One routine has several spellings: the method alone, class and method run
// together (a nested class without the class it is in), a constructor also
// as the class's Construct; a reason that names a known routine as
// Class::Method gives its least form away too, except in the clause that
// names who asks for it.
TEST(Census, AHostLeastFormIsHeldToEverySpellingOfAKnownRoutine) {
  const char* file = "/src/corvale/guest/area/steps.cpp";
  const KnownRoutine known[] = {{0x820A2100, "Class53::Construct"},
                                {0x820A2200, "Track::ReadKey"},
                                {0x820A2300, "Class534::Class534"},
                                {0x820A2400, "Ring::Step"},
                                {0x820A2500, "Track::Reader::Reader"}};
  struct Case {
    const char* name;
    const char* reason;
    const char* fault;  // empty: none
  } const cases[] = {
      {"Class53Construct", "asked for by the area", "has the name of the routine Class53::Construct at 820A2100"},
      {"TrackReadKey", "asked for by the area", "has the name of the routine Track::ReadKey at 820A2200"},
      {"Class534Construct", "asked for by the area", "has the name of the routine Class534::Class534 at 820A2300"},
      {"Stand", "the world names Class53::Class53 with no address", "names the routine Class53::Construct at 820A2100"},
      {"Stand", "the world names Class534::Construct", "names the routine Class534::Class534 at 820A2300"},
      {"Stand", "asked for by Ring::Step (guest/area); the world names Track::ReadKey",
       "names the routine Track::ReadKey at 820A2200"},
      {"Stand", "asked for by Ring::Step (guest/area); the world gives no body", ""},
      {"Stand", "the world names Other::ReadKey and Track::Read", ""},
      {"Stand", "the world names Track::ReadKey; searched by name and by Class53::Class53's fields",
       "names the routine Track::ReadKey at 820A2200"},
      {"Stand", "no area gives it; searched by name and by Class53::Class53's fields", ""},
      {"Class53Assign", "asked for by the area", ""},
      // A nested class is spelt without its enclosing one.
      {"ReaderConstruct", "asked for by the area", "has the name of the routine Track::Reader::Reader at 820A2500"},
      {"Stand", "the world names Reader::Construct", "names the routine Track::Reader::Reader at 820A2500"},
  };
  for (const Case& c : cases) {
    const least::LeastFormNote notes[] = {{0, 7, c.name, c.reason, file}};
    const std::vector<std::string> faults = LeastFormsOfKnownRoutines({}, notes, known, {}, kRoot);
    if (c.fault[0] == '\0') {
      EXPECT_EQ(faults, std::vector<std::string>{}) << c.name << ": " << c.reason;
      continue;
    }
    ASSERT_EQ(faults.size(), 1u) << c.name << ": " << c.reason;
    EXPECT_NE(faults[0].find(std::string("host least form ") + c.name + " (guest/area/steps.cpp:7) " + c.fault),
              std::string::npos)
        << faults[0];
  }
}

}  // namespace
}  // namespace corvale::guest
