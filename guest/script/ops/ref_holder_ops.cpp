// The holder op base (a RefHolder, an owned child element and a flag byte)
// and its three subclasses: construction, sized and versioned loads, member
// visits, copies, destruction, describe texts, the scaled integer and the
// names built from a stored text and a child's value.
#include "guest/script/ops/ref_holder_ops.h"

#include <string>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

using namespace layout;
constexpr u32 kRootVtable = guest::core::title::kRootVtable;
// A local text holds 255 characters and their terminator, the bound FillLocalText keeps.
constexpr u32 kLocalText = 256;
constexpr u32 kOwnedRefKindFlags = 7;  // +8 of Class592's first record

// An element word has three states: zero, tagged as unset, or the address of an owned element.
// Constructors store the tag combined with an address, so a nonzero word alone does not prove
// there is a child; test here before any virtual call on it.
bool Owns(u32 element) { return element != 0 && (element & members::kUnsetTag) == 0; }

// Takes the address of the element word, not the element, so callers pass object + offset without
// reading the word first.
void Reset(Guest& g, u32 word) { g.Call(guest::core::routine::OwnedPtrReset, word); }
// Flags and plain words are passed by value, so the hook is given no address through which it
// could change them.
void Hook(Guest& g, u32 reader, u32 value) { g.Call(guest::script::routine::EmptyHook, reader, value); }
// Dispatches through the vtable stored in the record itself, so the record must have been
// constructed before a sized load reaches it.
void RecordSized(Guest& g, u32 record, u32 stream) { g.CallVirtual(record, members::kSlotLoadSized, stream); }
void RecordDescribe(Guest& g, u32 record, u32 text) { g.CallVirtual(record, kSlotDescribe, text); }

// Scope guard for a sized block: the constructor begins it and the destructor ends it, so a load
// function closes its block on return, after its last member. Blocks nest, because a subclass load
// calls the base load while its own block is still open.
class SizedBlock {
 public:
  // The reader lives in guest stack memory owned by frame_. Keep frame_ declared before reader_,
  // which is initialised from it. The destructor body runs before frame_ is released, so the end
  // call still finds the reader in place.
  SizedBlock(Guest& g, u32 stream, u32 version) : g_(g), frame_(g, 32), reader_(frame_.Locals()) {
    g.Call(guest::core::routine::ChunkReaderBeginSized, reader_, stream, version);
  }
  ~SizedBlock() { g_.Call(guest::core::routine::ChunkReaderEndSized, reader_); }
  SizedBlock(const SizedBlock&) = delete;
  SizedBlock& operator=(const SizedBlock&) = delete;
  u32 reader() const { return reader_; }

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 reader_;
};

// A RefRecordE built in the default state with the holder ops' vtables:
// flag bytes `first`, 0, 0.
void BuildRecord(Guest& g, u32 record, u32 owner, u8 first) {
  // The shared builder fills in the record first, then the flag bytes are set over it. Class593
  // and Class594 pass 1 for the first flag, Class592 passes 0 for its second record.
  BuildRefSlotRecord(g, record, owner, kRefRecordVtable, kElementRefVtable);
  g.Write<u8>(record + 12, first);
  g.Write<u8>(record + 14, 0);
}

// The subclasses' own members (the base part is the holder op base's).
GUEST_MEMBER_TABLE(kHolderOpTable, {.size = 76, .vtable = kRefHolderOpVtable, .members = {{
    {.offset = kHolder, .kind = members::Kind::kRecord, .width = sizeof(RefHolder), .record = kRefHolderRecord},
    {.offset = kChild, .kind = members::Kind::kElementSlot},
    {.offset = kBaseFlag, .kind = members::Kind::kU8},
}}});
// The head of 76 is the size of the holder op base, so this table starts where the base ends. The
// record runs from +76 to the scale word at +120, and that word ends the object at 124.
GUEST_MEMBER_TABLE(kClass593Members, {.size = 124, .head = 76, .members = {{
    {.offset = kRecord, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kScaleWord, .kind = members::Kind::kU32},
}}});
// The first record takes the 20 bytes from +76 to +96, the second the 44 bytes from +96 to the end
// at 140. A change to either record's size moves these offsets.
GUEST_MEMBER_TABLE(kClass592Members, {.size = 140, .head = 76, .members = {{
    {.offset = kRecord, .kind = members::Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord},
    {.offset = kSecondRecord, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
}}});
// The name block takes the 40 bytes from +120 to +160, followed by its child's element word and a
// flag byte at +164.
GUEST_MEMBER_TABLE(kClass594Members, {.size = 168, .head = 76, .members = {{
    {.offset = kRecord, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kName, .kind = members::Kind::kNameBlock},
    {.offset = kNameChild, .kind = members::Kind::kElementSlot},
    {.offset = kNameFlag, .kind = members::Kind::kU8},
}}});

// The subclass tables leave out the first 76 bytes, so the base routine is named here to cover the
// holder, the child and the base flag.
constexpr members::VisitRow kSubclassVisit{.base = AddressOf(guest::script::routine::HolderOpVisitMembers)};
constexpr members::AssignRow kSubclassAssign{.base = AddressOf(guest::script::routine::HolderOpAssign)};

// The versioned frame of a subclass: the holder op base's load first.
members::LoadFrame SubclassFrame(u32 version, u32 first) {
  // The current version is also the last one accepted, so raising it in a subclass widens the
  // range while `first` keeps older chunks loadable.
  return {.version = version, .first = first, .last = version,
          .base = AddressOf(guest::script::routine::HolderOpLoad), .base_takes_heap = true};
}

// A guest text read up to `limit` characters.
std::string ReadText(const Guest& g, u32 text, u32 limit) {
  // Stops at the terminator or at the limit, whichever comes first, so a text without a terminator
  // is still read within bounds.
  std::string s;
  for (u32 i = 0; i < limit; ++i) {
    const u8 c = g.Read<u8>(text + i);
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces

u32 DestroyThenFree(Guest& g, u32 object, u32 flags, void (*body)(Guest&, u32)) {
  // The body must run before the free because it still reads the object's members. The address is
  // returned even when the object has been freed, so a caller may compare it but not read through
  // it.
  body(g, object);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

// A missing child is not an error: a zero or tagged word yields the title's default float, and no
// virtual call is made.
float OwnedValue(Guest& g, u32 element) {
  if (!Owns(element)) return g.Read<float>(guest::core::title::kFloatZero);
  return g.CallVirtual<float>(element, kSlotEvaluate);
}

u32 FormatNameWithNumber(Guest& g, u32 name, u32 stored, u32 child, u32 format) {
  const auto name_format = AddressOf(guest::core::routine::ObjectNameFormat);
  if (Owns(child)) {
    // The fraction is dropped, not rounded: a child value of 3.9 puts 3 in the name.
    const double value = OwnedValue(g, child);
    return g.CallAt<u32>(name_format, name, format, stored, static_cast<u32>(ConvertToWordTruncated(value)));
  }
  // Without a child the stored text is the whole name: written as a format
  // without arguments would come out, then handed over with every "%"
  // doubled, so the formatter reads no argument.
  GuestFrame frame(g, 2 * kLocalText + kLocalText);
  // `plain` gets 256 bytes and `escaped` the remaining 512. In the worst case all 255 characters
  // are "%", which double to 510 and need one more byte for the terminator.
  const u32 plain = frame.Locals(), escaped = plain + kLocalText;
  describe::FormatWithoutArguments(g, plain, stored);
  u32 out = 0;
  for (u32 in = 0;; ++in) {
    const u8 c = g.Read<u8>(plain + in);
    if (c == 0) break;
    // Example: the stored text "50%%" becomes "50%" in `plain` and "50%%" again in `escaped`,
    // which the name formatter writes as "50%". Without the doubling, a lone "%" would make it
    // look for an argument that was not passed.
    if (c == '%') g.Write<u8>(escaped + out++, '%');
    g.Write<u8>(escaped + out++, c);
  }
  g.Write<u8>(escaped + out, 0);
  return g.CallAt<u32>(name_format, name, escaped);
}

// Builds the whole list in a host string and writes guest memory at the end. A mask of 5 has bits
// 0 and 2 set, so it lists 1, the separator, then 3.
void FormatBitNumberList(Guest& g, u32 mask, u32 text, const OpTexts& t) {
  constexpr u32 kLimit = describe::kDescribeLocalChars;
  u32 m = g.Read<u32>(mask);
  // With a mask of zero the loop below does not run, so this initial text is the entire result.
  std::string out = ReadText(g, m == 0 ? t.none_selected : t.empty, kLimit);
  GuestFrame frame(g, kLocalText);
  const u32 number = frame.Locals();
  // Shifting ends the loop right after the highest set bit, so n goes no further than 32. The size
  // test stops adding numbers once the text is full.
  for (u32 n = 1; m != 0 && out.size() < kLimit; m >>= 1, ++n) {
    if ((m & 1) == 0) continue;
    // The separator goes in front of a number, and only when something has already been written,
    // so the list does not end with one.
    out += ReadText(g, out.empty() ? t.empty : t.separator, kLimit);
    FillLocalText(g, number, [&](u32 staging) { g.CallAt(AddressOf(guest::core::routine::StrFormat), staging, t.number_format, n); });
    out += ReadText(g, number, kLimit);
  }
  // The loop checks the size before adding a separator and a number, so the last addition can pass
  // the limit and is cut here. The caller's buffer needs room for kLimit characters and the
  // terminator.
  if (out.size() > kLimit) out.resize(kLimit);
  for (u32 i = 0; i < out.size(); ++i) g.Write<u8>(text + i, static_cast<u8>(out[i]));
  g.Write<u8>(text + static_cast<u32>(out.size()), 0);
}

// The bound list, over the title's texts: "none" for an empty mask, the
// separator between numbers, each number through the slot-name format.
namespace {
constexpr OpTexts kBitNumberTexts{.separator = guest::script::title::kChildSeparator,
                                  .empty = guest::core::title::kEmptyText,
                                  .none_selected = guest::core::title::kNoObjectText,
                                  .number_format = guest::core::title::kSlotNameFormat};
}  // namespace
GUEST_FUNCTION(0x821D7A10, FormatBitNumberListWith<kBitNumberTexts>);  // DescribeBitMask

// ---------------------------------------------------------------------------
// The holder op base

u32 HolderOpConstruct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object, kRefHolderOpVtable);
  g.CallAt(AddressOf(guest::script::routine::RefHolderConstruct), object + kHolder, object, object);
  // The unset state is the tag combined with the op's own address. Owns answers false for it, so
  // evaluating or describing a fresh op treats the child as absent.
  g.Write<u32>(object + kChild, object | members::kUnsetTag);
  g.Write<u8>(object + kBaseFlag, 0);
  return object;
}
GUEST_FUNCTION(0x821D6578, HolderOpConstruct);

// The order of the calls is the order of the data. The op base and the holder record are handed
// the stream itself, while the child and the flag go through this block's reader.
void HolderOpLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, object, stream);
  RecordSized(g, object + kHolder, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + kChild, block.reader());
  Hook(g, block.reader(), g.Read<u8>(object + kBaseFlag));
}

u32 HolderOpLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream,
                              {.base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true}, heap);
  // When the chunk is not accepted no member is touched here, but Close still runs and supplies
  // the result.
  if (load.accepted()) {
    load.SubObject(kHolder);
    load.MemberChunk(kChild);
    load.Bool(kBaseFlag);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821D6668, HolderOpLoad);

GUEST_MEMBER_VISIT(0x821D6730, kHolderOpTable, {});
// No base is named in this row; the subclasses reach this routine through the base entry of their
// own rows.
GUEST_MEMBER_ASSIGN(0x821D6D38, kHolderOpTable, {.flags = true});

void HolderOpDestroyBody(Guest& g, u32 object) {
  // Members go in reverse order of construction. The root vtable is stored last, and since the
  // subclass bodies end by calling this one, a destroyed object is left with that vtable.
  Reset(g, object + kChild);
  g.Call(guest::script::routine::RefHolderDestroyBody, object + kHolder);
  g.Write<u32>(object, kRootVtable);
}

u32 HolderOpDestroyAndFree(Guest& g, u32 object, u32 flags) {
  HolderOpDestroyBody(g, object);
  // The base frees through FreeToOwningHeap, whereas the subclasses use DestroyThenFree and its
  // ObjectFree, so the two are not interchangeable.
  if (flags & 1) g.Call(guest::core::routine::FreeToOwningHeap, object);
  return object;
}

// ---------------------------------------------------------------------------
// Class593

u32 Class593Construct(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Call(guest::script::routine::HolderOpConstruct, object, owner);
  // The base constructor has just stored its own vtable, so this write has to come after it, or
  // virtual calls would go to the base.
  g.Write<u32>(object, vtable);
  BuildRecord(g, object + kRecord, object, 1);
  g.Write<u32>(object + kScaleWord, 0);
  return object;
}

// The scale is read from the address passed in, not from the object's own scale word at +120. With
// a scale of 30 and a child value of 0.25 the product is 7.5 and the result word receives 7.
u32 Class593EvaluateScaledInt(Guest& g, u32 result, u32 object, u32 scale_int_word) {
  const float value = OwnedValue(g, g.Read<u32>(object + kChild));
  // The word is read as signed before conversion, so a scale with its top bit set is negative.
  // Beyond 2^24 a float cannot hold every integer, and the scale is rounded.
  const float scale = static_cast<float>(static_cast<s32>(g.Read<u32>(scale_int_word)));
  // Keep the product in float: a double product can fall on the other side of a whole number and
  // truncate to a different result.
  const float product = scale * value;  // one single-precision multiply
  g.Write<u32>(result, static_cast<u32>(ConvertToWordTruncated(product)));
  return result;
}
// The scale integer is the title's ticks-per-second word, and the result
// word's address is answered: the camera commands that call it read the
// value through the address and take it as a duration in ticks, the same
// product their other tick counts take.
GUEST_FUNCTION(0x821D6A20, Class593EvaluateScaledIntWith<guest::core::title::kTimebaseFrequency>);

void Class593LoadSized(Guest& g, u32 object, u32 stream) {
  // The block version matches the newest one that Class593Load accepts; the two should change
  // together.
  SizedBlock block(g, stream, 2);
  HolderOpLoadSized(g, object, stream);
  RecordSized(g, object + kRecord, stream);
  Hook(g, block.reader(), g.Read<u32>(object + kScaleWord));
}

u32 Class593Load(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream, SubclassFrame(2, 1), heap);
  if (load.accepted()) {
    load.SubObject(kRecord);
    // Version 1 chunks end after the record and hold no scale word. Reading one there would take
    // bytes that belong to something else.
    if (load.version() == 2) {
      load.U32(kScaleWord);
    } else {
      // An older chunk gets 1 here, not the 0 the constructor stores, so a loaded op and a fresh
      // one differ in this word.
      g.Write<u32>(object + kScaleWord, 1);
    }
  }
  return load.Close();
}

void Class593VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass593Members, kSubclassVisit>(g, object, mask, parent, callback, user, extra);
}

void Class593DestroyBody(Guest& g, u32 object) {
  // The subclass record goes first and the base last, because the base body replaces the vtable
  // and finishes the object.
  g.Call(guest::script::routine::DestroyOwnedPair, object + kRecord);
  HolderOpDestroyBody(g, object);
}

u32 Class593DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DestroyThenFree(g, object, flags, Class593DestroyBody);
}

void Class593Describe(Guest& g, u32 object, u32 text, const OpTexts& t) {
  // The appends follow the order of the finished line: holder, label, record, closing text. `text`
  // must be large enough for all of them, since no length is passed along.
  g.Call(guest::script::routine::DescribeChildOrNull, object + kHolder, text);
  describe::AppendFormat(g, text, t.label_format, t.label_arg);
  RecordDescribe(g, object + kRecord, text);
  describe::AppendFormat(g, text, t.closing);
}

// ---------------------------------------------------------------------------
// Class592

u32 Class592Construct(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Call(guest::script::routine::HolderOpConstruct, object, owner);
  g.Write<u32>(object, vtable);
  // This record is an OwnedRef, not a RefRecordE, so it is filled in by hand instead of through
  // BuildRecord.
  const u32 first = object + kRecord;
  g.Write<u32>(first, guest::script::title::kOwnedRefKindVtable);
  g.Write<u32>(first + 4, object);
  // The unset tag is combined with the record's own address here, not the op's as for the base
  // child. Owns reads both forms as no element.
  g.Write<u32>(first + 8, first | members::kUnsetTag);
  g.Write<u32>(first + 12, kOwnedRefKindFlags);
  g.Write<u32>(first + 16, 0);
  BuildRecord(g, object + kSecondRecord, object, 0);
  return object;
}

void Class592LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  HolderOpLoadSized(g, object, stream);
  RecordSized(g, object + kRecord, stream);
  RecordSized(g, object + kSecondRecord, stream);
}

u32 Class592Load(Guest& g, u32 object, u32 stream, u32 heap) {
  // First and last version are both 1, so there is no older layout to handle and both records are
  // read unconditionally.
  members::VersionedLoad load(g, object, stream, SubclassFrame(1, 1), heap);
  if (load.accepted()) {
    load.SubObject(kRecord);
    load.SubObject(kSecondRecord);
  }
  return load.Close();
}

GUEST_MEMBER_ASSIGN(0x821D7880, kClass592Members, kSubclassAssign);

void Class592VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass592Members, kSubclassVisit>(g, object, mask, parent, callback, user, extra);
}

void Class592DestroyBody(Guest& g, u32 object) {
  // The second record is a pair and has a routine of its own. The first is taken apart inline: its
  // element is reset, then its vtable is set back to the root one, and the base part follows.
  g.Call(guest::script::routine::DestroyOwnedPair, object + kSecondRecord);
  Reset(g, object + kRecord + offsetof(OwnedRef, element));
  g.Write<u32>(object + kRecord, kRootVtable);
  HolderOpDestroyBody(g, object);
}

u32 Class592DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DestroyThenFree(g, object, flags, Class592DestroyBody);
}

// Class592's constructor and its destructor body, which its deleting
// destructor calls.
GUEST_FUNCTION(0x821D7430, Class592ConstructWith<guest::script::title::kClass592Vtable>);
// Class593's and Class594's constructors, over their own tables (which
// their creators ask for first).
GUEST_FUNCTION(0x821D6900, Class593ConstructWith<title::kClass593Vtable>);
GUEST_FUNCTION(0x821D6DB8, Class594ConstructWith<title::kClass594Vtable>);
GUEST_FUNCTION(0x821D7818, Class592DestroyBody);
// Its deleting destructor: the body, then the object freed when bit 0 of
// the flags is set.
GUEST_DELETING_DESTRUCTOR(0x821D78D0, {.destructor = 0x821D7818, .free = AddressOf(guest::objects::routine::ObjectFree)});

void Class592Describe(Guest& g, u32 object, u32 text, const OpTexts& t) {
  g.Call(guest::script::routine::DescribeChildOrNull, object + kHolder, text);
  // One flag byte decides two things: which label argument is used and whether the second record
  // is described. It is read once so that both stay in agreement.
  const bool both = g.Read<u8>(object + kSecondRecord + offsetof(RefRecordE, flags)) != 0;
  describe::AppendFormat(g, text, t.label_format, both ? t.second_label : t.empty);
  RecordDescribe(g, object + kRecord, text);
  if (both) {
    describe::AppendFormat(g, text, t.separator);
    RecordDescribe(g, object + kSecondRecord, text);
  }
  describe::AppendFormat(g, text, t.closing);
}

// ---------------------------------------------------------------------------
// Class594

u32 Class594Construct(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Call(guest::script::routine::HolderOpConstruct, object, owner);
  g.Write<u32>(object, vtable);
  BuildRecord(g, object + kRecord, object, 1);
  // Clears the two halfwords that close the 40-byte name block, at +36 and +38. The zero at its
  // first byte makes the stored text empty, since the text is read from the start of the block.
  g.Write<u16>(object + kName + 36, 0);
  g.Write<u16>(object + kName + 38, 0);
  g.Write<u8>(object + kName, 0);
  g.Write<u32>(object + kNameChild, object | members::kUnsetTag);
  g.Write<u8>(object + kNameFlag, 0);
  return object;
}

void Class594FormatName(Guest& g, u32 object, u32 name, const OpTexts& t) {
  // The stored text is passed by address but the child as the value of its word, because the
  // callee tests that word with Owns.
  FormatNameWithNumber(g, name, object + kName, g.Read<u32>(object + kNameChild), t.name_number);
}

// The camera push command asks an op for its entry's name through this, with
// the title's name-and-number format.
constexpr OpTexts kNameNumberTexts{.name_number = title::kNameNumberFormat};
GUEST_FUNCTION(0x821D70A0, Class594FormatNameWith<kNameNumberTexts>);

// Formats in two stages so that each intermediate text is cut to 255 characters before the next
// one uses it. A long child text is therefore shortened first, and the combined line may be
// shortened again.
void DescribeStoredName(Guest& g, u32 stored, u32 child, u32 text, u32 format, u32 outer, u32 empty) {
  GuestFrame frame(g, 2 * kLocalText);
  const u32 element_text = frame.Locals(), line = element_text + kLocalText;
  // Without a child the format still receives two arguments, with the empty text in second place.
  u32 part = empty;
  if (Owns(child)) {
    FillLocalText(g, element_text, [&](u32 staging) { g.CallVirtual(child, describe::kSlotOperand, staging); });
    part = element_text;
  }
  FillLocalText(g, line, [&](u32 staging) { g.CallAt(AddressOf(guest::core::routine::StrFormat), staging, format, stored, part); });
  // The finished line is passed as an argument, not as the format, so a "%" in a name is not taken
  // as a conversion.
  describe::AppendFormat(g, text, outer, line);
}

void Class594DescribeName(Guest& g, u32 object, u32 text, const OpTexts& t) {
  DescribeStoredName(g, object + kName, g.Read<u32>(object + kNameChild), text, t.name_format, t.name_outer, t.empty);
}

void Class594Describe(Guest& g, u32 object, u32 text, const OpTexts& t) {
  g.Call(guest::script::routine::DescribeChildOrNull, object + kHolder, text);
  describe::AppendFormat(g, text, t.name_label);
  RecordDescribe(g, object + kRecord, text);
  // The name part follows the record and comes before the closing text; its position in the line
  // depends on this call order.
  Class594DescribeName(g, object, text, t);
  describe::AppendFormat(g, text, t.closing);
}

void Class594LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 3);
  HolderOpLoadSized(g, object, stream);
  RecordSized(g, object + kRecord, stream);
  // The name is passed by its address, unlike the flag in the next call, because it is a block and
  // does not fit in a word.
  Hook(g, block.reader(), object + kName);
  Hook(g, block.reader(), g.Read<u8>(object + kNameFlag));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + kNameChild, block.reader());
}

u32 Class594Load(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream, SubclassFrame(3, 1), heap);
  if (load.accepted()) {
    load.SubObject(kRecord);
    g.Call(guest::core::routine::ObjectNameReadFromChunk, object + kName, load.reader());
    // Version 2 added the flag and version 3 the child. For an older chunk nothing is written to
    // them, so they keep their earlier values, which on a newly constructed op are 0 and unset.
    if (load.version() >= 2) load.Bool(kNameFlag);
    if (load.version() >= 3) load.MemberChunk(kNameChild);
  }
  return load.Close();
}

void Class594VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass594Members, kSubclassVisit>(g, object, mask, parent, callback, user, extra);
}

GUEST_MEMBER_ASSIGN(0x821D7378, kClass594Members, kSubclassAssign);

void Class594DestroyBody(Guest& g, u32 object) {
  // The name's child is the last owned member built, so it is released first, then the record,
  // then the base part. The name block itself owns nothing that is released here.
  Reset(g, object + kNameChild);
  g.Call(guest::script::routine::DestroyOwnedPair, object + kRecord);
  HolderOpDestroyBody(g, object);
}

u32 Class594DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DestroyThenFree(g, object, flags, Class594DestroyBody);
}

}  // namespace corvale::guest::script::ops
