// The node layouts that embed reference records. Layouts and the classes
// built with them (size in bytes):
//   ChildRefNode          +8 owned child, +12 ElementRef            Class307 (36)
//   ChildRefFlagNode      ChildRefNode, +36 bool                    Class320 (40)
//   RefModeNode           +8 OwnedRef, +28 mode, +32 owned          Class584 (36)
//   RefPairNode           +8 OwnedRef, +28 and +32 owned            Class536, Class537 (36)
//   RecordFlagNode        +8 RefRecordC, +44 bool                   Class22AFBA7E (48)
//   RecordValueNode       +8 RefRecordC, +44 word                   Class145, ClassE180F55C (48)
//   RecordValueChildNode  +8 RefRecordC, +44 word, +48 owned        Class497 (52; Class151 one level deeper)
//   Class46AA2537         +8 RefRecordE, +52 ElementRef             (76)
//   Class152              +8 word, +12 RefRecordE, +56 ElementRef   (80)
//   Class735              +8 RefRecordC, +44 ElementRef             (68)
//   Class436              +8 word, +12 owned, +16 ElementRef        (40)
// Children of ScriptNode start their loads with the node base, children of
// ScriptNodeB with the ScriptNodeB base (one nesting level more).
#include "guest/script/nodes/embedded_record_layouts.h"
#include "guest/script/nodes/node_frames.h"

#include <array>
#include <cstddef>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace title = ::corvale::guest::script::title;
using mem::Kind;
using mem::Sized;

// The Base pair goes into the frames of the versioned loads, the Sized pair into the rows of the
// sized loads. With the wrong parent the nesting would not match, and the member steps would start
// at the wrong place in the stream.
constexpr u32 kNodeBase = NodeLoadBase(NodeParent::kScriptNode);
constexpr u32 kNodeBBase = NodeLoadBase(NodeParent::kScriptNodeB);
constexpr u32 kNodeSized = NodeSizedBase(NodeParent::kScriptNode);
constexpr u32 kNodeBSized = NodeSizedBase(NodeParent::kScriptNodeB);
constexpr u32 kSlotDescribe = 14;

// ---------------------------------------------------------------------------
// Constructors. The ElementRefs and the owned-pair records come from their
// shared builders (which also zero an ElementRef's two padding bytes).

void LayElementRef(Guest& g, u32 at, u32 owner) { BuildEmptyElementRef(g, at, owner, title::kElementRefVtable); }

void LayRefRecordC(Guest& g, u32 at, u32 owner) { BuildEmptyRefRecordC(g, at, owner); }

// The owned-pair record: its own ElementRef at +20 names the record as owner.
void LayRefRecordE(Guest& g, u32 at, u32 owner) { BuildRefSlotRecord(g, at, owner, kRefRecordEVtable, title::kElementRefVtable); }

}  // namespace

// Lays the node out from the front: vtable, owner, then the two embedded records. Both records
// name the node as their owner; the owner passed in is stored at +4 alone. The record at +8 takes
// 36 bytes, which puts the ElementRef at +44 and the end at 68.
void Class735Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, title::kClass735Vtable);
  g.Write<u32>(object + 4, owner);
  LayRefRecordC(g, object + 8, object);
  LayElementRef(g, object + 44, object);
}
GUEST_FUNCTION(0x821C0CD8, Class735Construct);

// The same steps as Class735Construct with the larger owned-pair record: it takes 44 bytes, so the
// ElementRef starts at 8 + 44 = 52 and the node ends at 76.
void Class46AA2537Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, title::kClass46AA2537Vtable);
  g.Write<u32>(object + 4, owner);
  LayRefRecordE(g, object + 8, object);
  LayElementRef(g, object + 52, object);
}
GUEST_FUNCTION(0x821C14C0, Class46AA2537Construct);

// The extra word at +8 is cleared here and moves both records four bytes on from where
// Class46AA2537 has them: +12 and +56 against +8 and +52.
void Class152Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, title::kClass152Vtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  LayRefRecordE(g, object + 12, object);
  LayElementRef(g, object + 56, object);
}
GUEST_FUNCTION(0x821C16B8, Class152Construct);

// ---------------------------------------------------------------------------
// Member tables: the sized loads and the visits are rows over them.

namespace {

constexpr auto Word = NodeWord;
constexpr auto Byte = NodeByte;
constexpr auto Owned = NodeElement;
constexpr mem::Member Array(u32 at) { return {.offset = at, .kind = Kind::kOwnedPtrArray}; }
constexpr auto Handle = NodeHandle;
// Slot and Ref differ in the record they describe: Slot spans 24 bytes, from +12 to +36 in
// kChildRefNode, and Ref spans 20, from +8 to +28 in kRefModeNode.
constexpr mem::Member Slot(u32 at) { return {.offset = at, .kind = Kind::kRecord, .width = sizeof(ElementRef), .record = kElementRefRecord}; }
constexpr mem::Member Ref(u32 at) { return {.offset = at, .kind = Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord}; }
constexpr auto RecordC = NodeSlotRecord;
// Setting directly makes a visit enter the record without letting the mask decide. The default
// keeps the ordinary rule: report when the category is in the mask, enter otherwise.
constexpr mem::Member RecordE(u32 at, bool directly = false) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord, .visit_directly = directly};
}

// The head covers the vtable and owner words, so members start at +8. Offsets must match the
// layout that the constructors and loads write: here 8 + 4 + 24 gives the size 36, and the next
// table adds a byte that rounds up to 40.
GUEST_MEMBER_TABLE(kChildRefNode, {.size = 36, .head = 8, .members = {{Owned(8), Slot(12)}}});
GUEST_MEMBER_TABLE(kChildRefFlagNode, {.size = 40, .head = 8, .members = {{Owned(8), Slot(12), Byte(36)}}});
GUEST_MEMBER_TABLE(kRefModeNode, {.size = 36, .head = 8, .members = {{Ref(8), Word(28), Owned(32)}}});
GUEST_MEMBER_TABLE(kRefPairNode, {.size = 36, .head = 8, .members = {{Ref(8), Owned(28), Owned(32)}}});
// Differs from kRecordValueNode in the width at +44: one byte here, a whole word there, in a node
// of the same size.
GUEST_MEMBER_TABLE(kRecordFlagNode, {.size = 48, .head = 8, .members = {{RecordC(8), Byte(44)}}});
GUEST_MEMBER_TABLE(kRecordValueNode, {.size = 48, .head = 8, .members = {{RecordC(8), Word(44)}}});
GUEST_MEMBER_TABLE(kRecordValueChildNode, {.size = 52, .head = 8, .members = {{RecordC(8), Word(44), Owned(48)}}});
GUEST_MEMBER_TABLE(kClass46AA2537, {.size = 76, .head = 8, .members = {{RecordE(8), Slot(52)}}});
// The owned-pair record is always entered, whatever its category.
GUEST_MEMBER_TABLE(kClass152, {.size = 80, .head = 8, .members = {{Word(8), RecordE(12, true), Slot(56)}}});
GUEST_MEMBER_TABLE(kClass436, {.size = 40, .head = 8, .members = {{Word(8), Owned(12), Slot(16)}}});
GUEST_MEMBER_TABLE(kClass536, {.size = 36, .head = 8, .members = {{Ref(8), Owned(28), Owned(32)}}});
GUEST_MEMBER_TABLE(kClass735, {.size = 68, .head = 8, .members = {{RecordC(8), Slot(44)}}});
GUEST_MEMBER_TABLE(kRecordNode, {.size = 44, .head = 8, .members = {{RecordC(8)}}});
GUEST_MEMBER_TABLE(kNoMembers, {.size = 8, .head = 8});
GUEST_MEMBER_TABLE(kOneWordNode, {.size = 12, .head = 8, .members = {{Word(8)}}});
GUEST_MEMBER_TABLE(kHandleNode, {.size = 12, .head = 8, .members = {{Handle(8)}}});
// Some of the tables from here on are named for a shape and shared: kThreeChildNode, for example,
// serves both a visit and the copy of Class438. A change to such a table reaches each of its
// users.
GUEST_MEMBER_TABLE(kOneChildNode, {.size = 16, .head = 8, .members = {{Word(8), Owned(12)}}});
GUEST_MEMBER_TABLE(kTwoChildNode, {.size = 16, .head = 8, .members = {{Owned(8), Owned(12)}}});
GUEST_MEMBER_TABLE(kMemberChunkNode, {.size = 20, .head = 8, .members = {{Word(8), Owned(12), Owned(16)}}});
GUEST_MEMBER_TABLE(kThreeChildNode, {.size = 24, .head = 8, .members = {{Word(8), Owned(12), Owned(16), Owned(20)}}});
// Names just the array at +16. Nothing is listed for +8 to +15, so a visit over this table passes
// those bytes by; kSlotPairNode and kEmbeddedPairNode leave similar gaps before their first
// member.
GUEST_MEMBER_TABLE(kChildArrayNode, {.size = 24, .head = 8, .members = {{Array(16)}}});
GUEST_MEMBER_TABLE(kPointerArrayNode, {.size = 20, .head = 8, .members = {{Word(8), Array(12)}}});
GUEST_MEMBER_TABLE(kSlotPairNode, {.size = 24, .head = 8, .members = {{Owned(16), Owned(20)}}});
GUEST_MEMBER_TABLE(kEmbeddedPairNode, {.size = 68, .head = 8, .members = {{RecordE(20), Owned(64)}}});
GUEST_MEMBER_TABLE(kClass41796, {.size = 32, .head = 8, .members = {{Ref(8), Owned(28)}}});

// Each helper turns an offset into a step and says how the member there is handled. Member and
// Direct are both for owned objects: Member for one with a block of its own, Direct for one
// without. Sub enters an embedded record, and Target goes through a handle.
constexpr mem::SizedStep Direct(u32 at) { return {at, Sized::kDirect}; }
constexpr mem::SizedStep Member(u32 at) { return {at, Sized::kMember}; }
constexpr mem::SizedStep Sub(u32 at) { return {at, Sized::kRecord}; }
constexpr mem::SizedStep Trace(u32 at) { return {at, Sized::kTrace}; }
constexpr mem::SizedStep Target(u32 at) { return {at, Sized::kHandleTarget}; }

// Steps run in the order written, which is the order of the stream and need not be the order of
// the offsets: kClass436Sized takes +12 before +8. Moving a step changes the format that is read.
constexpr mem::SizedRow kChildRefNodeSized{.version = 3, .base = kNodeSized, .steps = {{Direct(8), Sub(12)}}};
constexpr mem::SizedRow kChildRefFlagNodeSized{.version = 3, .base = kNodeSized, .steps = {{Direct(8), Sub(12), Trace(36)}}};
constexpr mem::SizedRow kRefModeNodeSized{.version = 2, .base = kNodeSized, .steps = {{Sub(8), Trace(28), Member(32)}}};
// This row and the next cover the same members; they differ in version, 3 against 4, and in the
// parent's base.
constexpr mem::SizedRow kRecordValueChildNodeSized{.version = 3, .base = kNodeSized, .steps = {{Sub(8), Trace(44), Member(48)}}};
constexpr mem::SizedRow kRecordValueChildNodeBSized{.version = 4, .base = kNodeBSized, .steps = {{Sub(8), Trace(44), Member(48)}}};
constexpr mem::SizedRow kRecordValueNodeSized{.version = 3, .base = kNodeBSized, .steps = {{Sub(8), Trace(44)}}};
constexpr mem::SizedRow kRecordFlagNodeSized{.version = 1, .base = kNodeBSized, .steps = {{Sub(8), Trace(44)}}};
constexpr mem::SizedRow kClass46AA2537Sized{.version = 1, .base = kNodeBSized, .steps = {{Sub(8), Sub(52)}}};
constexpr mem::SizedRow kClass436Sized{.version = 4, .base = kNodeBSized, .steps = {{Member(12), Trace(8), Sub(16)}}};
constexpr mem::SizedRow kClass536Sized{.version = 2, .base = kNodeBSized, .steps = {{Sub(8), Member(28), Member(32)}}};
constexpr mem::SizedRow kClass735Sized{.version = 2, .base = kNodeBSized, .steps = {{Sub(8), Sub(44)}}};
constexpr mem::SizedRow kClass158Sized{.version = 1, .base = kNodeSized, .steps = {{Target(8)}}};
constexpr mem::SizedRow kClass358Sized{.version = 1, .base = kNodeBSized, .steps = {{Target(8)}}};
constexpr mem::SizedRow kTwoSubObjectSized{.version = 3, .base = kNodeBSized, .steps = {{Sub(12), Trace(8), Sub(56)}}};
constexpr mem::SizedRow kClass279Sized{.version = 1, .base = kNodeBSized};
constexpr mem::SizedRow kClassF454D2D2Sized{.version = 1, .base = kNodeSized, .steps = {{Trace(8)}}};
// The member at +12 has a block of its own, the object at +16 none.
constexpr mem::SizedRow kMemberChunkNodeSized{.version = 1, .base = kNodeBSized, .steps = {{Trace(8), Member(12), Direct(16)}}};
constexpr mem::SizedRow kSubObjectSized{.version = 3, .base = kNodeBSized, .steps = {{Sub(8)}}};

}  // namespace

// A step holds a bare offset, so the assertion stops the build when a row names an offset that its
// table does not have. Table and row are fixed at compile time, which leaves a plain function with
// the usual three arguments.
#define EMBEDDED_SIZED(name, table, row)                                            \
  static_assert(mem::StepsNameMembers(table, row), #name ": a step names no member"); \
  void name(Guest& g, u32 object, u32 stream) { mem::SizedPass<table, row>(g, object, stream); }

EMBEDDED_SIZED(ChildRefNodeLoadSized, kChildRefNode, kChildRefNodeSized)
EMBEDDED_SIZED(ChildRefFlagNodeLoadSized, kChildRefFlagNode, kChildRefFlagNodeSized)
EMBEDDED_SIZED(RefModeNodeLoadSized, kRefModeNode, kRefModeNodeSized)
EMBEDDED_SIZED(RecordFlagNodeLoadSized, kRecordFlagNode, kRecordFlagNodeSized)
EMBEDDED_SIZED(RecordValueNodeLoadSized, kRecordValueNode, kRecordValueNodeSized)
EMBEDDED_SIZED(RecordValueChildNodeLoadSized, kRecordValueChildNode, kRecordValueChildNodeSized)
EMBEDDED_SIZED(RecordValueChildNodeBLoadSized, kRecordValueChildNode, kRecordValueChildNodeBSized)
EMBEDDED_SIZED(Class46AA2537LoadSized, kClass46AA2537, kClass46AA2537Sized)
EMBEDDED_SIZED(Class436LoadSized, kClass436, kClass436Sized)
EMBEDDED_SIZED(Class536LoadSized, kClass536, kClass536Sized)
EMBEDDED_SIZED(Class735LoadSized, kClass735, kClass735Sized)
EMBEDDED_SIZED(Class158LoadSized, kHandleNode, kClass158Sized)
EMBEDDED_SIZED(Class358LoadSized, kHandleNode, kClass358Sized)
EMBEDDED_SIZED(NodeTwoSubObjectLoadSized, kClass152, kTwoSubObjectSized)
EMBEDDED_SIZED(NodeSubObjectLoadSized, kRecordNode, kSubObjectSized)
EMBEDDED_SIZED(Class279LoadSized, kNoMembers, kClass279Sized)
EMBEDDED_SIZED(ClassF454D2D2LoadSized, kOneWordNode, kClassF454D2D2Sized)
EMBEDDED_SIZED(MemberChunkNodeLoadSized, kMemberChunkNode, kMemberChunkNodeSized)

#undef EMBEDDED_SIZED

// ---------------------------------------------------------------------------
// Versioned loads: the chunk opened with the class's current version, the
// accepted versions, the base of the class's depth, then one step per member
// in archive order.

namespace {

enum class Load : u8 { kEnd, kOwnedRef, kSub, kBool, kWord, kMemberChunk, kObjectRecord, kVersion3Word };
// Steps that a row leaves out default to kEnd, which does nothing, so a row may list fewer steps
// than its array holds.
struct LoadStep {
  Load what = Load::kEnd;
  u32 offset = 0;
};
// Holds four steps at most, and kClass436Load uses all four; a longer layout needs a larger array.
struct LoadRow {
  mem::LoadFrame frame;
  std::array<LoadStep, 4> steps{};
};

// Opens the chunk by the row's frame, runs the steps in order and returns what Close gives. The
// row is a reference template parameter, so it must be a constant with static storage, and each
// row gets its own instance of the function.
template <const LoadRow& R>
u32 LoadBy(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, R.frame, heap);
  // A chunk whose version lies outside the frame's range runs no member step. It is closed all the
  // same, and the caller gets the result of that close.
  if (!load.accepted()) return load.Close();
  for (const LoadStep& step : R.steps) {
    switch (step.what) {
      case Load::kEnd: break;
      case Load::kOwnedRef: load.OwnedRef(step.offset); break;
      case Load::kSub: load.SubObject(step.offset); break;
      case Load::kBool: load.Bool(step.offset); break;
      // Four bytes as they come (a big-endian word).
      case Load::kWord: g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), object + step.offset, 4u); break;
      case Load::kMemberChunk: load.MemberChunk(step.offset); break;
      case Load::kObjectRecord: load.ObjectRecord(step.offset); break;
      // The step's offset is not used, since the word is dropped. With kClass436Load a version 3
      // chunk has four bytes skipped here and a version 4 chunk none; without the skip the reader
      // would stand one word short when the chunk is closed.
      case Load::kVersion3Word:
        if (load.version() == 3) load.SkipU32();
        break;
    }
  }
  return load.Close();
}

// The chunk is opened with version, while first and last bound the versions that are accepted.
// Frame(4, 3, 4, ...) opens with 4 and takes 3 or 4; Frame(1, 1, 1, ...) takes 1 alone.
constexpr mem::LoadFrame Frame(u32 version, u32 first, u32 last, u32 base) {
  return {.version = version, .first = first, .last = last, .base = base, .base_takes_heap = true};
}

constexpr LoadRow kChildRefFlagNodeLoad{Frame(3, 3, 3, kNodeBase), {{{Load::kOwnedRef, 8}, {Load::kSub, 12}, {Load::kBool, 36}}}};
// The member at +44 is a byte here, so it takes kBool; kRecordValueNodeLoad has a whole word at
// the same offset and takes kWord.
constexpr LoadRow kRecordFlagNodeLoad{Frame(1, 1, 1, kNodeBBase), {{{Load::kSub, 8}, {Load::kBool, 44}}}};
constexpr LoadRow kRecordValueNodeLoad{Frame(1, 1, 1, kNodeBBase), {{{Load::kSub, 8}, {Load::kWord, 44}}}};
constexpr LoadRow kClass46AA2537Load{Frame(1, 1, 1, kNodeBBase), {{{Load::kSub, 8}, {Load::kSub, 52}}}};
// The record at +12 comes before the word at +8 in the archive.
constexpr LoadRow kClass152Load{Frame(3, 3, 3, kNodeBBase), {{{Load::kSub, 12}, {Load::kWord, 8}, {Load::kSub, 56}}}};
constexpr LoadRow kClass158Load{Frame(1, 1, 1, kNodeBase), {{{Load::kObjectRecord, 8}}}};
constexpr LoadRow kClass307Load{Frame(3, 3, 3, kNodeBase), {{{Load::kOwnedRef, 8}, {Load::kSub, 12}}}};
// A version-3 chunk holds one more word after the ElementRef, read and dropped.
constexpr LoadRow kClass436Load{Frame(4, 3, 4, kNodeBBase),
                                {{{Load::kMemberChunk, 12}, {Load::kWord, 8}, {Load::kSub, 16}, {Load::kVersion3Word, 0}}}};
constexpr LoadRow kClass735Load{Frame(2, 2, 2, kNodeBBase), {{{Load::kSub, 8}, {Load::kSub, 44}}}};
constexpr LoadRow kNodeSubObjectLoad{Frame(1, 1, 1, kNodeBase), {{{Load::kSub, 8}}}};
constexpr LoadRow kClass279Load{Frame(1, 1, 1, kNodeBBase)};
// The owned +12 comes as a chunk of its own and the owned +16 as a plain reference, the same split
// that kMemberChunkNodeSized makes with Member and Direct.
constexpr LoadRow kMemberChunkNodeLoad{Frame(1, 1, 1, kNodeBBase), {{{Load::kWord, 8}, {Load::kMemberChunk, 12}, {Load::kOwnedRef, 16}}}};
constexpr LoadRow kHeapObjectNodeLoad{Frame(1, 1, 1, kNodeBBase), {{{Load::kObjectRecord, 8}}}};

}  // namespace

// Here o, s and h are object, stream and heap. Each wrapper binds one row, so these loads share
// one signature and the differences stay in the rows.
u32 ChildRefFlagNodeLoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kChildRefFlagNodeLoad>(g, o, s, h); }
u32 RecordFlagNodeLoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kRecordFlagNodeLoad>(g, o, s, h); }
u32 RecordValueNodeLoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kRecordValueNodeLoad>(g, o, s, h); }
u32 Class46AA2537LoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kClass46AA2537Load>(g, o, s, h); }
u32 Class152LoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kClass152Load>(g, o, s, h); }
u32 Class158LoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kClass158Load>(g, o, s, h); }
u32 Class307LoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kClass307Load>(g, o, s, h); }
u32 Class436LoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kClass436Load>(g, o, s, h); }
u32 Class735LoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kClass735Load>(g, o, s, h); }
u32 NodeSubObjectLoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kNodeSubObjectLoad>(g, o, s, h); }
u32 HeapObjectNodeLoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kHeapObjectNodeLoad>(g, o, s, h); }
u32 Class279LoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kClass279Load>(g, o, s, h); }
u32 MemberChunkNodeLoadVersioned(Guest& g, u32 o, u32 s, u32 h) { return LoadBy<kMemberChunkNodeLoad>(g, o, s, h); }

// ---------------------------------------------------------------------------
// Copies

namespace {
// An empty row: the copy works from the member table alone. The table starts at +8, so the vtable
// and owner words of the target are not among the members copied.
constexpr mem::AssignRow kNoBase{};
}  // namespace

// Class438 (the save-record query node): the word +8, then the owned +12,
// +16 and +20.
u32 Class438Assign(Guest& g, u32 object, u32 source) { return mem::Assign<kThreeChildNode, kNoBase>(g, object, source); }
GUEST_FUNCTION(0x821956C8, Class438Assign);

// ---------------------------------------------------------------------------
// Member visits: the object reports itself to the callback, then each member
// is reported when it is of a category in the mask and entered otherwise.
// An operand array is walked up to its count's low 30 bits (the top two bits
// are the array's flags, not part of the count).

namespace {
constexpr mem::VisitRow kSelf{};
}  // namespace

// The visits differ in their table alone. For an operand array the count word is masked first:
// 0x80000003 means three entries, and using it unmasked would walk far past the array's end.
#define EMBEDDED_VISIT(name, table)                                                                 \
  void name(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {        \
    mem::VisitMembers<table, kSelf>(g, object, mask, parent, callback, user, extra);                \
  }

EMBEDDED_VISIT(OneChildNodeVisitMembers, kOneChildNode)
EMBEDDED_VISIT(TwoChildNodeVisitMembers, kTwoChildNode)
EMBEDDED_VISIT(ThreeChildNodeVisitMembers, kThreeChildNode)
EMBEDDED_VISIT(ChildArrayNodeVisitMembers, kChildArrayNode)
EMBEDDED_VISIT(ChildRefNodeVisitMembers, kChildRefNode)
EMBEDDED_VISIT(RecordValueChildNodeVisitMembers, kRecordValueChildNode)
EMBEDDED_VISIT(Class152VisitMembers, kClass152)
EMBEDDED_VISIT(VisitPointerArrayMembers, kPointerArrayNode)
EMBEDDED_VISIT(VisitSlotPairMembers, kSlotPairNode)
EMBEDDED_VISIT(EmbeddedPairNodeVisitMembers, kEmbeddedPairNode)
EMBEDDED_VISIT(Class41796VisitMembers, kClass41796)

#undef EMBEDDED_VISIT

// ---------------------------------------------------------------------------
// Describers

namespace {

// The record is embedded at +8, so its address is the receiver and its vtable picks the text. This
// holds for the nodes described below, which is why each describer can begin with it.
void DescribeRecord(Guest& g, u32 object, u32 text) { g.CallVirtual(object + 8, kSlotDescribe, text); }

template <u32 Text>
void DescribeRecordThen(Guest& g, u32 object, u32 text) {
  RecordNodeLabelDescribe(g, object, text, Text);
}

// These offsets match kRecordValueChildNode: the word follows the 36-byte record at +8, and the
// owned element follows the word. RefPairNode and RefModeNode have their members at +28 and +32
// instead.
constexpr u32 kRecordNodeKind = 44;
constexpr u32 kRecordNodeElement = 48;

}  // namespace

void RecordNodeLabelDescribe(Guest& g, u32 object, u32 text, u32 label) {
  DescribeRecord(g, object, text);
  describe::AppendText(g, text, label);
}

void RecordNodeFormatDescribe(Guest& g, u32 object, u32 text, const RecordNodeTexts& texts) {
  DescribeRecord(g, object, text);
  describe::AppendFormat(g, text, texts.format, texts.label_arg);
}

// Kinds 4 and 5 add a second part with the element's text; for other kinds the text ends after the
// first format.
void RecordNodeKindDescribe(Guest& g, u32 object, u32 text, const RecordNodeTexts& texts) {
  RecordNodeFormatDescribe(g, object, text, texts);
  const u32 kind = g.Read<u32>(object + kRecordNodeKind);
  if (kind != 4 && kind != 5) return;
  // The element may write any length: staged, then cut to the local text.
  GuestFrame frame(g, describe::kDescribeStaging + describe::kDescribeLocalChars + 1);
  const u32 staging = frame.Locals(), local = staging + describe::kDescribeStaging;
  // The append adds to text that is already there, so the new buffer has to start as an empty
  // text.
  g.Write<u8>(staging, 0);
  describe::AppendOperandText(g, staging, g.Read<u32>(object + kRecordNodeElement), texts.none);
  // The format call gets the cut copy, not the staging text, so the element's share of the output
  // is limited to the length of the local text.
  describe::CopyBounded(g, local, staging);
  describe::AppendFormat(g, text, texts.kind_format, local);
}

// Begins as RecordNodeKindDescribe does, but the element is shown for kind 6 and goes straight
// into the output between texts.open and texts.close, with no staging or cut.
void Class151Describe(Guest& g, u32 object, u32 text, const RecordNodeTexts& texts) {
  RecordNodeFormatDescribe(g, object, text, texts);
  if (g.Read<u32>(object + kRecordNodeKind) != 6) return;
  describe::AppendText(g, text, texts.open);
  describe::AppendOperandText(g, text, g.Read<u32>(object + kRecordNodeElement), texts.none);
  describe::AppendText(g, text, texts.close);
}

void RefPairNodeDescribe(Guest& g, u32 object, u32 text) {
  DescribeRecord(g, object, text);
  describe::AppendText(g, text, title::kRefPairOpenText);
  describe::AppendOperandText(g, text, g.Read<u32>(object + 28), title::kPlaceholderText);
  describe::AppendText(g, text, title::kChildSeparator);
  describe::AppendOperandText(g, text, g.Read<u32>(object + 32), title::kPlaceholderText);
  describe::AppendText(g, text, guest::core::title::kPathIndexStop);
}

// The member +32 is described only in mode 2.
void RefModeNodeDescribe(Guest& g, u32 object, u32 text) {
  DescribeRecord(g, object, text);
  describe::AppendFormat(g, text, title::kNodeCodeFormat, guest::core::title::kLanguageUnknownText);
  // For other modes the text ends with the code format and +32 is not read.
  if (g.Read<u32>(object + 28) != 2) return;
  describe::AppendText(g, text, title::kRefModeOpenText);
  describe::AppendOperandText(g, text, g.Read<u32>(object + 32), title::kPlaceholderText);
  describe::AppendText(g, text, title::kRefModeCloseText);
}

void RecordNodeADescribe(Guest& g, u32 object, u32 text) { DescribeRecordThen<title::kRecordNodeAText>(g, object, text); }
void RecordNodeBDescribe(Guest& g, u32 object, u32 text) { DescribeRecordThen<title::kRecordNodeBText>(g, object, text); }
void RecordNodeCDescribe(Guest& g, u32 object, u32 text) { DescribeRecordThen<title::kRecordNodeCText>(g, object, text); }
void RecordNodeDDescribe(Guest& g, u32 object, u32 text) { DescribeRecordThen<title::kRecordNodeDText>(g, object, text); }

// ---------------------------------------------------------------------------
// Destructor bodies

// The ElementRef's element, the ElementRef's vtable, the owned +12, then the
// node's own vtable.
void Class436DestroyMembers(Guest& g, u32 object) {
  // Members go in the reverse of their order in the node: the ElementRef at +16 before the owned
  // member at +12. The element is released while the ElementRef still has its vtable. The node's
  // memory is not freed here; the deleting destructor does that.
  g.Call(guest::core::routine::OwnedPtrReset, object + 16 + offsetof(ElementRef, element));
  g.Write<u32>(object + 16, guest::core::title::kRootVtable);
  g.Call(guest::core::routine::OwnedPtrReset, object + 12);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}

// The node's own vtable first, then the owned +64, the owned-pair record at
// +20, and last the root vtable (as every destructor body leaves its object).
void EmbeddedPairNodeDestroyMembers(Guest& g, u32 object) {
  // Putting the class's own vtable back first is what a C++ destructor does: virtual calls made
  // during the teardown then reach this class and not one derived from it.
  g.Write<u32>(object, title::kEmbeddedPairVtable);
  g.Call(guest::core::routine::OwnedPtrReset, object + 64);
  g.Call(guest::script::routine::DestroyOwnedPair, object + 20);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821BD1D0, EmbeddedPairNodeDestroyMembers);  // Class137::~Class137

// Bit 0 of flags decides whether the memory is freed: 1 destroys and frees, 0 or 2 destroys the
// members and leaves the storage to the caller. The address is returned in both cases, so after a
// free it must not be read through.
u32 Class436DeletingDestructor(Guest& g, u32 object, u32 flags) {
  Class436DestroyMembers(g, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

}  // namespace corvale::guest::script::nodes
