// Class714 (a kind word, a reference slot, two object handles, two owned
// elements and a word) and Class645 (a bit set, a switch, a mode, two flags,
// a signed word, a reference slot, a typed reference record and five owned
// elements): construction, both archive forms, walks, destruction, copies
// and the describe texts.
#include "guest/kit/classes.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;

// Class714.
constexpr u32 kKind = 12, kSlot714 = 16, kHandle3 = 60, kHandle = 64, kShown3 = 68, kShown = 72, kWord = 76;
// Only the live branch of HandleText uses this slot; elements give their text through
// describe::kSlotOperand instead.
constexpr u32 kSlotName = 7;  // (object, text): a live object's name
// Class645.
constexpr u32 kBits = 12, kSwitch = 16, kMode = 20, kFlag24 = 24, kFlag25 = 25, kSigned = 28, kSlot645 = 32,
              kRecord = 76, kE1 = 96, kE2 = 100, kE3 = 104, kE4 = 108, kE5 = 112;
// Both describe routines carve their guest frame in strides of this size: 3 * 256 = 768 bytes for
// Class714 and 8 * 256 = 2048 for Class645.
constexpr u32 kLocalText = 256;
// Five 4-byte words, the same span the typed reference record takes in the op: kRecord 76 + 20 =
// kE1 96.
constexpr u32 kRecordSize = 20;

// The sized pass, the walk, the copy and the destruction of Class714 all work from this table, so
// a member left out of it would be skipped by all four. The size ends right after the last word:
// 76 + 4 = 80.
GUEST_MEMBER_TABLE(kClass714Table, {.size = 80, .vtable = title::kClass714Vtable, .members = {{
    WordRow(kKind), SlotRow(kSlot714), {.offset = kHandle3, .kind = mem::Kind::kHandle},
    {.offset = kHandle, .kind = mem::Kind::kHandle}, ElementRow(kShown3), ElementRow(kShown), WordRow(kWord),
}}});
// The two flags are single bytes at +24 and +25, and no row covers +26 and +27 before the signed
// word at +28. The size, 112 + 4 = 116, is written again as a literal in Class645Create, so the
// two have to change together.
GUEST_MEMBER_TABLE(kClass645Table, {.size = 116, .vtable = title::kClass645Vtable, .members = {{
    WordRow(kBits), WordRow(kSwitch), WordRow(kMode), {.offset = kFlag24, .kind = mem::Kind::kU8},
    {.offset = kFlag25, .kind = mem::Kind::kU8}, WordRow(kSigned), SlotRow(kSlot645), TypedRecordRow(kRecord),
    ElementRow(kE1), ElementRow(kE2), ElementRow(kE3), ElementRow(kE4), ElementRow(kE5),
}}});

// The steps stand in the order in which Class714Load reads the same members, and version 3 is the
// newest one that load accepts. +68 and +72 use different step kinds here just as they use
// different calls there (MemberChunk and OwnedRef).
constexpr mem::SizedRow kClass714Sized{.version = 3, .base = kOpSizedBase,
                                       .steps = {{{kKind, mem::Sized::kTrace},
                                                  {kSlot714, mem::Sized::kRecord},
                                                  {kHandle3, mem::Sized::kHandleTarget},
                                                  {kHandle, mem::Sized::kHandleTarget},
                                                  {kShown3, mem::Sized::kMember},
                                                  {kShown, mem::Sized::kDirect},
                                                  {kWord, mem::Sized::kTrace}}}};

constexpr mem::VisitRow kVisit{};
constexpr mem::DestructorRow kDestructor{};

// An element word has three states: 0 holds nothing, a word with the tag holds the address of the
// owning op, and any other word is the address of an element. A constructed op stores op |
// kUnsetTag, which is non-zero yet not owned, so both tests are needed before a virtual call goes
// through the word.
bool Owns(u32 word) { return word != 0 && (word & mem::kUnsetTag) == 0; }

// A handle's text in a local text: the live object's name (its slot 7), or
// the default name.
void HandleText(Guest& g, u32 local, u32 handle, u32 default_name) {
  // The handle is resolved again on each call, so an object that is gone gives target 0 and the
  // default name, and no virtual call is made on it.
  if (const u32 object = mem::LiveHandleTarget(g, handle); object != 0) {
    ops::FillLocalText(g, local, [&](u32 staging) { g.CallVirtual(object, kSlotName, staging); });
  } else {
    g.Call(guest::core::routine::StrCpy, local, default_name);
  }
}

// An element's text in a local text, or `absent` copied there.
void ElementText(Guest& g, u32 local, u32 word, u32 absent) {
  // StrCat below appends, so the local has to be an empty string first. Without this byte,
  // `absent` would land behind whatever the local held before.
  g.Write<u8>(local, 0);
  if (Owns(word)) {
    ops::FillLocalText(g, local, [&](u32 staging) { g.CallVirtual(word, describe::kSlotOperand, staging); });
  } else {
    g.Call(guest::core::routine::StrCat, local, absent);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Class714

u32 Class714Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass714Vtable);
  // Kind 0 describes as the slot's text followed by t.a and t.e, so a new op shows neither handle
  // nor element.
  g.Write<u32>(op + kKind, 0);
  BuildOpSlot(g, op, kSlot714);
  g.Write<u32>(op + kHandle3, 0);
  g.Write<u32>(op + kHandle, 0);
  // Unset elements keep the op's own address under the tag, not 0. Owns answers false for them, so
  // the describe leaves them out.
  g.Write<u32>(op + kShown3, op | mem::kUnsetTag);
  g.Write<u32>(op + kShown, op | mem::kUnsetTag);
  // Chunks of version 1 and 2 do not hold this word, so an op loaded from one right after
  // construction keeps the 1.
  g.Write<u32>(op + kWord, 1);
  return op;
}
GUEST_FUNCTION(0x821EA080, Class714Construct);

// The sized form stores neither the kind nor the word; +68 sits in a nested
// block, +72 directly.
void Class714LoadSized(Guest& g, u32 op, u32 stream) {
  mem::SizedPass<kClass714Table, kClass714Sized>(g, op, stream);
}

// Versions 1 to 3: +72 from 2, +76 in 3.
u32 Class714Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(3, 1, 3), heap);
  // A refused chunk leaves the members as they were, but still goes through Close, which also
  // supplies the result.
  if (!load.accepted()) return load.Close();
  // From here on the order of the calls is the stored format. Each call takes the next piece of
  // the chunk, so moving one would hand its data to another member.
  ReadStored(g, load, op + kKind);
  load.SubObject(kSlot714);
  load.ObjectRecord(kHandle3);
  load.ObjectRecord(kHandle);
  load.MemberChunk(kShown3);
  // A version 1 chunk ends after +68: +72 and +76 keep what the op already had. Version 2 adds +72
  // alone.
  if (load.version() >= 2) load.OwnedRef(kShown);
  // The equality works because 3 is the highest version accepted above. If that limit is raised,
  // this test has to become a lower bound, or newer chunks would skip the word.
  if (load.version() == 3) ReadStored(g, load, op + kWord);
  return load.Close();
}

// The kind picks which members are shown. +64 and +72 belong to kinds 1 and 2, +60 and +68 to kind
// 3, and +64 alone to kinds 5 and 6. Kinds 0, 4 and 7 show the slot without a handle or element.
// The word at +76 is not shown for any kind.
void Class714Describe(Guest& g, u32 op, u32 text, const Class714Texts& t) {
  GuestFrame frame(g, 3 * kLocalText);
  const u32 handle_text = frame.Locals(), element_text = handle_text + kLocalText, third = element_text + kLocalText;
  for (const u32 local : {handle_text, element_text, third}) g.Write<u8>(local, 0);
  // This appends straight to the output, so the place of the call decides where the slot's text
  // stands. Kind 3 calls it after t.d, the other kinds before their first format.
  auto slot = [&] { g.CallVirtual(op + kSlot714, kSlotDescribe, text); };
  // A kind of 8 or more reaches the default and leaves the output text untouched.
  switch (g.Read<u32>(op + kKind)) {
    case 0:
      slot();
      describe::AppendFormat(g, text, t.a, t.filler);
      describe::AppendFormat(g, text, t.e, t.filler);
      break;
    case 1:
    case 2:
      // Filling the local before the slot is described does not change the order of the output,
      // since the name is appended later, as an argument of t.b.
      HandleText(g, handle_text, g.Read<u32>(op + kHandle), t.default_name);
      slot();
      describe::AppendFormat(g, text, t.a, t.filler);
      describe::AppendFormat(g, text, t.b, t.filler, handle_text);
      // An unset +72 drops t.c as a whole; the closing text below is appended either way.
      if (const u32 shown = g.Read<u32>(op + kShown); Owns(shown)) {
        // The element's text goes through a local here because t.c takes it as an argument. Kind 3
        // has no such format and lets the element write to the output between t.f and t.g.
        describe::FormattedInto(g, element_text, shown);
        describe::AppendFormat(g, text, t.c, element_text);
      }
      describe::AppendFormat(g, text, t.closing);
      break;
    case 3:
      // Kind 3 reads the other handle, +60, and passes the name ahead of the filler, while t.b and
      // t.h take the filler first.
      HandleText(g, handle_text, g.Read<u32>(op + kHandle3), t.default_name);
      describe::AppendFormat(g, text, t.d, handle_text, t.filler);
      slot();
      if (const u32 shown = g.Read<u32>(op + kShown3); Owns(shown)) {
        describe::AppendFormat(g, text, t.f);
        g.CallVirtual(shown, describe::kSlotOperand, text);
        describe::AppendFormat(g, text, t.g);
      }
      describe::AppendFormat(g, text, t.closing);
      break;
    case 4:
    case 7:
      slot();
      describe::AppendFormat(g, text, t.e, t.filler);
      break;
    case 5:
    case 6:
      // Same handle as kinds 1 and 2, but with its own format and with neither an element nor the
      // closing text.
      HandleText(g, handle_text, g.Read<u32>(op + kHandle), t.default_name);
      slot();
      describe::AppendFormat(g, text, t.h, t.filler, handle_text);
      break;
    default: break;
  }
}

GUEST_MEMBER_VISIT(0x821EA6D8, kClass714Table, {});
GUEST_MEMBER_ASSIGN(0x821EAB80, kClass714Table, {.flags = true});
// Destroys the members without freeing the op's memory. Class714Delete passes this body on
// together with its flags.
void Class714DestroyBody(Guest& g, u32 op) { mem::DestroyMembers<kClass714Table, kDestructor>(g, op); }
u32 Class714Delete(Guest& g, u32 op, u32 flags) { return ops::DestroyThenFree(g, op, flags, Class714DestroyBody); }

// ---------------------------------------------------------------------------
// Class645

u32 Class645Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass645Vtable);
  g.Write<u32>(op + kBits, 0);
  // With switch 1 and mode 2, a new op describes as t.a with the bit list, then t.d with the texts
  // of +100 and +96. Both elements are unset at that point, so t.null_text stands for each.
  g.Write<u32>(op + kSwitch, 1);
  g.Write<u32>(op + kMode, 2);
  // The flags need byte writes: a word written at +24 would run over +25 as well.
  g.Write<u8>(op + kFlag24, 1);
  g.Write<u8>(op + kFlag25, 1);
  // This is -1 when read as signed. A version 3 chunk does not store the word, so it stays -1 when
  // such a chunk is loaded into a new op.
  g.Write<u32>(op + kSigned, 0xFFFFFFFF);
  BuildOpSlot(g, op, kSlot645);
  BuildTypedRecord(g, op, kRecord, title::kClass645RecordVtable);
  for (const u32 at : {kE1, kE2, kE3, kE4, kE5}) g.Write<u32>(op + at, op | mem::kUnsetTag);
  return op;
}

// The creator: 116 bytes at alignment 4 from the heap's arena, then the
// constructor above (which has no guest address of its own); a failed
// allocation answers 0 and constructs nothing.
u32 Class645Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = guest::classes::AllocateInHeap(g, heap, 116, 4);
  // Without the test for 0, the constructor would write its fields at guest addresses counted from
  // 0, such as 0 + 12 for the bit set.
  return op != 0 ? Class645Construct(g, op, owner) : 0;
}
GUEST_FUNCTION(0x822130E8, Class645Create);

// The steps follow the reading order of a version 4 chunk in Class645Load, not the offsets: +20
// and +96 come before +16, and +112 before +76. A change to one order has to be made in the other
// too.
GUEST_MEMBER_SIZED_PASS(0x821EB910, kClass645Table, {.version = 4, .base = kOpSizedBase,
                                                     .steps = {{{kBits, mem::Sized::kTrace},
                                                                {kMode, mem::Sized::kTrace},
                                                                {kE1, mem::Sized::kMember},
                                                                {kSwitch, mem::Sized::kTrace},
                                                                {kSlot645, mem::Sized::kRecord},
                                                                {kE5, mem::Sized::kMember},
                                                                {kRecord, mem::Sized::kRecord},
                                                                {kE3, mem::Sized::kMember},
                                                                {kE4, mem::Sized::kMember},
                                                                {kE2, mem::Sized::kMember},
                                                                {kSigned, mem::Sized::kTrace},
                                                                {kFlag24, mem::Sized::kTrace},
                                                                {kFlag25, mem::Sized::kTrace}}}});

// Versions 3 and 4. Version 3 holds an obsolete reference record first: it is
// read into a temporary record on the guest stack and whatever it loaded is
// deleted again by assigning an empty temporary to it. That record class's
// vtable has no known title address, so the caller names it. A version-3 chunk changes only +12, +20, +96, +16.
u32 Class645Load(Guest& g, u32 op, u32 stream, u32 heap, u32 obsolete_record_vtable) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(4, 3, 4), heap);
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  // The old record stands ahead of the bit set in the chunk, so it has to be read even though
  // nothing is kept. Otherwise its data would be taken for +12 and the members after it.
  if (version == 3) {
    GuestFrame frame(g, 2 * kRecordSize);
    const u32 obsolete = frame.Locals(), empty = obsolete + kRecordSize;
    // Word 0 is the vtable, word 1 the op (0 in the empty record) and word 2, at +8, the element
    // word, set to the record's own address under the tag so that it starts unowned.
    const u32 first[] = {obsolete_record_vtable, op, obsolete | mem::kUnsetTag, 1, 0};
    const u32 second[] = {obsolete_record_vtable, 0, empty | mem::kUnsetTag, 1, 0};
    for (u32 w = 0; w < 5; ++w) {
      g.Write<u32>(obsolete + 4 * w, first[w]);
      g.Write<u32>(empty + 4 * w, second[w]);
    }
    // The call goes through word 0 of the temporary, so the records have to be written first. The
    // heap passed is the one found for the temporary's own address, not the `heap` argument.
    g.CallVirtual(obsolete, mem::kSlotLoad, stream, g.Call(guest::core::routine::FindHeapForPointer, obsolete));
    g.Call(guest::script::routine::OwnedRefAssign, obsolete, empty);
    // Both temporaries are taken down while their frame still exists: the element word at +8 is
    // reset first, then the root vtable replaces the record's own.
    for (const u32 record : {empty, obsolete}) {
      g.Call(guest::core::routine::OwnedPtrReset, record + 8);
      g.Write<u32>(record, guest::core::title::kRootVtable);
    }
  }
  ReadStored(g, load, op + kBits);
  ReadStored(g, load, op + kMode);
  load.MemberChunk(kE1);
  ReadStored(g, load, op + kSwitch);
  if (version == 4) {
    load.SubObject(kSlot645);
    load.MemberChunk(kE5);
    load.SubObject(kRecord);
    load.MemberChunk(kE3);
    load.MemberChunk(kE4);
    load.MemberChunk(kE2);
    ReadStored(g, load, op + kSigned);
    load.Bool(kFlag24);
    load.Bool(kFlag25);
  }
  return load.Close();
}

GUEST_MEMBER_ASSIGN(0x821EC4B0, kClass645Table, {.flags = true});

void Class645VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  mem::VisitMembers<kClass645Table, kVisit>(g, op, mask, parent, callback, user, extra);
}
void Class645DestroyBody(Guest& g, u32 op) { mem::DestroyMembers<kClass645Table, kDestructor>(g, op); }
u32 Class645Delete(Guest& g, u32 op, u32 flags) { return ops::DestroyThenFree(g, op, flags, Class645DestroyBody); }

// Eight local texts first (each cut to a local text), then the head by the
// switch and the body by the mode.
void Class645Describe(Guest& g, u32 op, u32 text, const Class645Texts& t) {
  // Local i starts at i * 256, so local[2] is at 512. All eight are filled before the switch and
  // the mode are read, which means each member's describe call runs even when its text is not used
  // below.
  GuestFrame frame(g, 8 * kLocalText);
  u32 local[8];
  for (u32 i = 0; i < 8; ++i) {
    local[i] = frame.Locals() + i * kLocalText;
    g.Write<u8>(local[i], 0);
  }
  auto placeholder = [&](u32 at, u32 word) {
    if (Owns(word)) {
      // The 0 passed as `absent` is never used, because Owns has already answered true for this
      // word.
      ElementText(g, at, word, 0);
    } else {
      ops::FillLocalText(g, at, [&](u32 staging) { g.CallAt(AddressOf(guest::core::routine::StrFormat), staging, t.placeholder); });
    }
  };
  ElementText(g, local[0], g.Read<u32>(op + kE5), t.null_text);
  placeholder(local[1], g.Read<u32>(op + kE3));
  placeholder(local[2], g.Read<u32>(op + kE4));
  ElementText(g, local[3], g.Read<u32>(op + kE1), t.null_text);
  ops::FillLocalText(g, local[4], [&](u32 staging) { g.CallVirtual(op + kRecord, kSlotDescribe, staging); });
  ops::FillLocalText(g, local[5], [&](u32 staging) { g.CallVirtual(op + kSlot645, kSlotDescribe, staging); });
  ElementText(g, local[6], g.Read<u32>(op + kE2), t.null_text);
  // This takes the address of the bit set, not its value, unlike the element calls above, which
  // pass the word they read.
  ops::FormatBitNumberList(g, op + kBits, local[7], t.bits);
  // A non-zero switch shows the bit list; 0 shows the slot's text and the element at +112 instead.
  if (g.Read<u32>(op + kSwitch) != 0) {
    describe::AppendFormat(g, text, t.a, t.filler, local[7]);
  } else {
    describe::AppendFormat(g, text, t.b, local[5], local[0], t.filler);
  }
  // Each flag has its own text when set, but they share t.off when clear.
  const u32 f24 = g.Read<u8>(op + kFlag24) != 0 ? t.on24 : t.off;
  const u32 f25 = g.Read<u8>(op + kFlag25) != 0 ? t.on25 : t.off;
  // Modes 0 to 5 each pass the text of +96 as their last argument. Mode 5 differs from mode 3 in
  // leaving out local[2], the element at +108. A mode of 6 or more adds nothing after the head.
  switch (g.Read<u32>(op + kMode)) {
    case 0: case 1: case 4: describe::AppendFormat(g, text, t.c, local[3]); break;
    case 2: describe::AppendFormat(g, text, t.d, local[6], local[3]); break;
    case 3: describe::AppendFormat(g, text, t.e, local[4], local[1], local[2], f24, f25, local[3]); break;
    case 5: describe::AppendFormat(g, text, t.f, local[4], local[1], f24, f25, local[3]); break;
    default: break;
  }
}

}  // namespace corvale::guest::script::oplike
