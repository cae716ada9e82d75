// The reference-holder ops: the holder op base and its subclasses built,
// loaded from archive images, visited, copied between heaps, destroyed and
// described with title texts at test values; the names, the scaled integer,
// the bit-number list and the slot-object forwarders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {
namespace {

using testing::ScriptLoadTest;
using testing::Writer;

// The destructors leave this table in an object and in its embedded parts, so the destruction
// tests that pass flags 0 read it back from the still allocated block to show that a part was torn
// down.
constexpr u32 kRoot = guest::core::title::kRootVtable;
// SetUp fills these four part tables with fakes that log or append their short name. A log line
// such as "record sized" therefore tells which kind of embedded part was reached, and in what
// order relative to its neighbours.
constexpr u32 kHolderVtable = guest::script::title::kRefHolderVtable;
constexpr u32 kRecordVtable = guest::script::title::kRefSlotVtable;
constexpr u32 kOwnedRefVtable = guest::script::title::kOwnedRefKindVtable;
constexpr u32 kSlotVtable = guest::script::title::kElementRefVtable;

// Test values of the title texts.
constexpr OpTexts kTexts{.label_arg = 0x82007E00, .none = 0x82007E08, .separator = 0x82007E10, .closing = 0x82007E18,
                         .empty = 0x82007E1C, .none_selected = 0x82007E20, .number_format = 0x82007E28,
                         .label_format = 0x82007E30, .second_label = 0x82007E38, .name_label = 0x82007E40,
                         .name_format = 0x82007E48, .name_outer = 0x82007E50, .name_number = 0x82007E58,
                         .absent_label = 0x82007E60, .handle_format = 0x82007E68, .handle_fallback = 0x82007E90,
                         .element_ref = {.label = 0x82007E98, .suffix_format = 0x82007EA0},
                         .mask_label_format = 0x82007EA8, .child_label = 0x82007EB0, .child_open = 0x82007EB8,
                         .child_close = 0x82007EC0, .parameter_format = 0x82007EE0,
                         .parameter_child_format = 0x82007EF0,
                         .kind_formats = {0x82007C00, 0, 0x82007C08, 0x82007C10}, .kind1_label = 0x82007C18,
                         .kind1_child_format = 0x82007C20, .name_mode_format = 0x82007C40,
                         .name_mode_label = 0x82007C48, .name_mode_close = 0x82007C50,
                         .sub_kind_labels = {0x82007C58, 0x82007C60, 0x82007C68, 0x82007C70, 0x82007C78},
                         .first_choice = 0x82007C80, .second_choice = 0x82007C88, .further_label = 0x82007C90,
                         .four_format = 0x82007CA0, .one_format = 0x82007CB8, .array_format = 0x82007CC0,
                         .flag_text = 0x82007CD0, .array_end = 0x82007CD8};
// These class tables are bare addresses at which no entries are placed, apart from the value and
// Class563 tables. The constructors and destructors under test write or replace the word without
// calling through it, so a test that does call through one has to fill the table first.
constexpr u32 kClass593Vtable = 0x82007E80;
constexpr u32 kClass594Vtable = 0x82007E84;
constexpr u32 kClass589Vtable = 0x82007E88;
constexpr u32 kClass195Vtable = 0x82007E8C;
constexpr u32 kClass266Vtable = 0x82011A80;  // its constructor's
constexpr u32 kClass342Vtable = 0x82007C30;
constexpr u32 kClass450Vtable = 0x82007C34;
constexpr u32 kValueVtable = 0x82007F00;
constexpr u32 kClass563Vtable = 0x82007F80;

// DescribeElementRef takes its texts and a last argument from the host caller, while a guest call
// supplies just the slot and the text buffer. This wrapper fixes the other two so that the body
// can be entered by address like the rest.
void DescribeElementRef589(Guest& g, u32 slot, u32 text) { DescribeElementRef(g, slot, text, kTexts.element_ref, 0); }

// Spare fixture addresses of the bodies that no title address names.
GUEST_FUNCTION(0x823FF000, HolderOpLoadSized);
// Each address registered here is repeated by hand in the constant list below, which the tests use
// to make their calls. A body moved to another address must be changed in both places, and two
// bodies must not share one address.
GUEST_FUNCTION(0x823FF004, HolderOpDestroyAndFree);
GUEST_FUNCTION(0x823FF008, Class593ConstructWith<kClass593Vtable>);
GUEST_FUNCTION(0x823FF00C, Class593Load);
GUEST_FUNCTION(0x823FF014, Class593DescribeWith<kTexts>);
GUEST_FUNCTION(0x823FF018, Class593VisitMembers);
GUEST_FUNCTION(0x823FF01C, Class593DestroyAndFree);
GUEST_FUNCTION(0x823FF020, Class592ConstructWith<guest::script::title::kClass592Vtable>);
GUEST_FUNCTION(0x823FF024, Class592DescribeWith<kTexts>);
GUEST_FUNCTION(0x823FF028, Class592DestroyAndFree);
GUEST_FUNCTION(0x823FF02C, Class594ConstructWith<kClass594Vtable>);
GUEST_FUNCTION(0x823FF030, Class594Load);
GUEST_FUNCTION(0x823FF034, Class594FormatNameWith<kTexts>);
GUEST_FUNCTION(0x823FF038, Class594DescribeWith<kTexts>);
GUEST_FUNCTION(0x823FF03C, Class594DestroyAndFree);
GUEST_FUNCTION(0x823FF040, FormatBitNumberListWith<kTexts>);
GUEST_FUNCTION(0x823FF044, Class594LoadSized);
GUEST_FUNCTION(0x823FF048, Class593LoadSized);
GUEST_FUNCTION(0x823FF04C, Class589ConstructWith<kClass589Vtable>);
GUEST_FUNCTION(0x823FF050, Class589Load);
GUEST_FUNCTION(0x823FF054, Class589DescribeWith<kTexts>);
GUEST_FUNCTION(0x823FF058, Class589VisitMembers);
GUEST_FUNCTION(0x823FF05C, Class589DestroyAndFree);
GUEST_FUNCTION(0x823FF060, DescribeElementRef589);
GUEST_FUNCTION(0x823FF064, Class195ConstructWith<kClass195Vtable>);
GUEST_FUNCTION(0x823FF068, Class195Load);
GUEST_FUNCTION(0x823FF06C, Class195DescribeWith<kTexts>);
GUEST_FUNCTION(0x823FF070, Class195VisitMembers);
GUEST_FUNCTION(0x823FF074, Class195DestroyAndFree);
GUEST_FUNCTION(0x823FF088, Class266Load);
GUEST_FUNCTION(0x823FF08C, Class266DescribeWith<kTexts>);
GUEST_FUNCTION(0x823FF090, Class266VisitMembers);
GUEST_FUNCTION(0x823FF094, Class266DestroyAndFree);
GUEST_FUNCTION(0x823FF098, Class266LoadSized);
GUEST_FUNCTION(0x823FF09C, Class342ConstructWith<kClass342Vtable>);
GUEST_FUNCTION(0x823FF0A0, Class342Load);
GUEST_FUNCTION(0x823FF0A4, Class342DescribeWith<kTexts>);
GUEST_FUNCTION(0x823FF0A8, Class342FormatNameWith<kTexts>);
GUEST_FUNCTION(0x823FF0AC, Class342DestroyAndFree);
GUEST_FUNCTION(0x823FF0B0, Class450ConstructWith<kClass450Vtable>);
GUEST_FUNCTION(0x823FF0B4, Class450DescribeWith<kTexts>);
GUEST_FUNCTION(0x823FF0B8, Class450VisitMembers);
GUEST_FUNCTION(0x823FF0BC, Class450DestroyAndFree);
GUEST_FUNCTION(0x823FF0C0, Class450LoadSized);
GUEST_FUNCTION(0x823FF0C4, Class354Load);
// Class194 is reached through its own create function, which takes a heap and an owner. That is
// why it has no construct entry among the registrations below, and why its tests do not go through
// NewOp.
constexpr u32 kClass194Vtable = guest::script::title::kClass194Vtable;
constexpr ElementArrayTexts kArrayTexts{};
GUEST_FUNCTION(0x823FF0CC, Class194Create);
GUEST_FUNCTION(0x823FF0D0, Class194Load);
// The extra parentheses keep the comma between the two template arguments from being taken by the
// preprocessor as a separator of macro arguments.
GUEST_FUNCTION(0x823FF0D4, (Class194DescribeWith<kTexts, kArrayTexts>));
GUEST_FUNCTION(0x823FF0D8, Class194DestroyAndFree);
GUEST_FUNCTION(0x823FF0DC, Class194LoadSized);
// The template argument is the table that the destructor installs for the class itself. The last
// part of the Class354 destruction test expects this same number at the moment the base body
// starts, so the two must be changed together.
GUEST_FUNCTION(0x823FF0C8, Class354DestroyAndFreeWith<0x82007C38>);
// These are the callable addresses of the bodies registered above. kNew266 is the exception: it
// takes the address of the linked constructor, which is why kClass266Vtable has to equal the table
// that constructor writes and cannot be a free test value.
constexpr u32 kHolderOpLoadSized = 0x823FF000, kHolderOpDestroy = 0x823FF004, kNew593 = 0x823FF008,
              kLoad593 = 0x823FF00C, kDescribe593 = 0x823FF014, kVisit593 = 0x823FF018,
              kDestroy593 = 0x823FF01C, kNew592 = 0x823FF020, kDescribe592 = 0x823FF024, kDestroy592 = 0x823FF028,
              kNew594 = 0x823FF02C, kLoad594 = 0x823FF030, kName594 = 0x823FF034, kDescribe594 = 0x823FF038,
              kDestroy594 = 0x823FF03C, kBitList = 0x823FF040, kSized594 = 0x823FF044, kSized593 = 0x823FF048,
              kNew589 = 0x823FF04C, kLoad589 = 0x823FF050, kDescribe589 = 0x823FF054, kVisit589 = 0x823FF058,
              kDestroy589 = 0x823FF05C, kDescribeSlot = 0x823FF060, kNew195 = 0x823FF064, kLoad195 = 0x823FF068,
              kDescribe195 = 0x823FF06C, kVisit195 = 0x823FF070, kDestroy195 = 0x823FF074, kNew266 = AddressOf(guest::script::model::routine::Class266Construct),
              kLoad266 = 0x823FF088, kDescribe266 = 0x823FF08C, kVisit266 = 0x823FF090, kDestroy266 = 0x823FF094,
              kSized266 = 0x823FF098, kNew342 = 0x823FF09C, kLoad342 = 0x823FF0A0, kDescribe342 = 0x823FF0A4,
              kName342 = 0x823FF0A8, kDestroy342 = 0x823FF0AC, kNew450 = 0x823FF0B0, kDescribe450 = 0x823FF0B4,
              kVisit450 = 0x823FF0B8, kDestroy450 = 0x823FF0BC, kSized450 = 0x823FF0C0, kLoad354 = 0x823FF0C4,
              kDestroy354 = 0x823FF0C8, kCreate194 = 0x823FF0CC, kLoad194 = 0x823FF0D0, kDescribe194 = 0x823FF0D4,
              kDestroy194 = 0x823FF0D8, kSized194 = 0x823FF0DC;

// The value element: a leaf whose value word is a float, evaluated by slot
// 13, described by slot 25 as "v<value>".
float ValueEvaluate(Guest& g, u32 element) { return g.Read<float>(element + testing::kLeafValue); }
// SetUp enters this address as slot 13 of the value element's table, so that evaluating a child
// ends up here. The number in the table must follow this one.
GUEST_FUNCTION(0x823FF080, ValueEvaluate);

// The fixture replaces the parts around the reference-holder ops by fakes that read one word,
// write one log line or append one short text. What remains real is the ops' own code, so a test
// sees the order of its calls, the offsets it fills and the text it assembles. Images are read in
// sequence through a handle, objects come from counted heap blocks, and the log must be cleared
// between steps whose events are compared separately.
class RefHolderOpsTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // The texts are short and nearly all different, so an expected string shows which text went
    // where. For example "HL[ARG][record 4])" is the child fake's H, the label format around the
    // label argument, the record fake's text and the closing text. The title's own name-number
    // format repeats the test's one, because the name test runs the same cases through both.
    for (const auto& [at, text] : std::vector<std::pair<u32, std::string>>{
             {kTexts.label_arg, "ARG"}, {kTexts.none, "NONE"}, {kTexts.separator, ", "}, {kTexts.closing, ")"},
             {kTexts.empty, ""}, {kTexts.none_selected, "nobody"}, {kTexts.number_format, "%d"},
             {kTexts.label_format, "L[%s]"}, {kTexts.second_label, "two"}, {kTexts.name_label, "N:"},
             {kTexts.name_format, "%s#%s"}, {kTexts.name_outer, "<%s>"}, {kTexts.name_number, "%s%d"},
             {title::kNameNumberFormat, "%s%d"},
             {kTexts.absent_label, "ABSENT"}, {kTexts.handle_format, "@%s"}, {kTexts.handle_fallback, "stale"},
             {kTexts.element_ref.label, "ref"}, {kTexts.element_ref.suffix_format, "/%s"},
             {guest::script::title::kElementRefSeparator, ":"}, {guest::script::title::kPlaceholderText, "?"},
             {kTexts.mask_label_format, "M[%s]"}, {kTexts.child_label, "with"}, {kTexts.child_open, "{"},
             {kTexts.child_close, "}"}, {kTexts.parameter_format, "P(%s %s)"},
             {kTexts.parameter_child_format, "P(%s %s %s)"}, {kTexts.kind_formats[0], "K0(%s)"},
             {kTexts.kind_formats[2], "K2(%s)"}, {kTexts.kind_formats[3], "K3(%s)"}, {kTexts.kind1_label, "K1"},
             {kTexts.kind1_child_format, "=%s"}, {kTexts.name_mode_format, "n(%s)"}, {kTexts.name_mode_label, "c("},
             {kTexts.name_mode_close, ")c"}, {kTexts.sub_kind_labels[0], "s4"}, {kTexts.sub_kind_labels[1], "s5"},
             {kTexts.sub_kind_labels[2], "s3"}, {kTexts.sub_kind_labels[3], "s7"}, {kTexts.sub_kind_labels[4], "s?"},
             {kTexts.first_choice, "A"}, {kTexts.second_choice, "B"}, {kTexts.further_label, "F"},
             {kTexts.four_format, "4(%s|%s|%s|%s)"}, {kTexts.one_format, "1(%s)"},
             {kTexts.array_format, "A(%s|%s)"}, {kTexts.flag_text, "on"}, {kTexts.array_end, "END"}}) {
      env.PutTitleText(at, text);
    }
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    // The value's text is its float in the shortest general form, so 8.0 is described as v8 and
    // 2.5 as v2.5. It is appended to the buffer in r4, behind whatever the op has put there
    // before.
    const u32 describe = env.AddFake("value text").Does([this](PPCContext& c, u8*) {
      const std::string s = fmt::format("v{:g}", g.Read<float>(c.r3.u32 + testing::kLeafValue));
      g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText(s));
    }).address();
    // The positions count: get-type is slot 0, clone 1, delete 9, evaluate 13 and describe 25.
    // Slots that hold 0 have no body, so an op that starts to use another slot of its children
    // needs an entry here.
    env.PutTitleVtable(kValueVtable, {testing::kLeafGetType, testing::kLeafClone, 0, 0, 0, 0, 0, 0, 0, testing::kLeafDelete,
                                      0, 0, 0, 0x823FF080, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, describe});
    // The records: their loads note or read one word, their visits and
    // describes note themselves.
    auto record_vtable = [this](u32 vtable, const std::string& name) {
      const u32 sized = env.AddFake().Does([this, name](PPCContext&, u8*) { log.events.push_back(name + " sized"); }).address();
      const u32 load = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        const u32 record = c.r3.u32;
        // The holder keeps its word at +8 and the other parts keep it at +16. With the holder at
        // +12 of an op the word lands at +20, a record at +76 puts it at +92, and an element slot
        // at +136 puts it at +152. These are the offsets the load tests check.
        g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), record + 8 + (name == "holder" ? 0 : 8));
        log.events.push_back(name + " loaded");
        // The op under test reads r3 as the result of the part's load, so the fake has to report
        // success for the op to go on to its next field.
        c.r3.u64 = 1;
      }).address();
      const u32 visit = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        log.events.push_back(fmt::format("{} visited from {:X}", name, c.r5.u32));
      }).address();
      const u32 text = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        // The describe reads +16 of the part, the same word the load fills for parts other than
        // the holder. Tests can therefore choose the number in "[record 4]" by writing the part's
        // offset plus 16.
        g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText(fmt::format("[{} {}]", name, g.Read<u32>(c.r3.u32 + 16))));
      }).address();
      env.PutTitleVtable(vtable, {0, 0, 0, 0, sized, load, 0, 0, 0, 0, 0, visit, 0, 0, text});
    };
    record_vtable(kHolderVtable, "holder");
    record_vtable(kRecordVtable, "record");
    record_vtable(kOwnedRefVtable, "ref");
    record_vtable(kSlotVtable, "slot");
    // Here the destination comes in r3 and the reader in r4. The fake copies one word from the
    // image to the destination, so an image gives the object reference as a plain word and the
    // test can compare it unchanged.
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    // The base level and the member forms: the op base reads nothing, a
    // member chunk holds one word (0: no element, else a value element's
    // float bits), the sized forms and the trace hook note what they get.
    env.FakeAt(AddressOf(guest::script::routine::ScriptOpLoadBase)).Returns(1);
    env.FakeAt(AddressOf(guest::script::routine::ScriptOpLoadSizedBase)).Does([this](PPCContext&, u8*) {
      log.events.push_back("op base sized");
    });
    // A zero word leaves the slot as the constructor made it, holding the tagged owner address.
    // This also means that an image cannot give a child of value 0.0, since the bits of that float
    // are 0 and count as no child.
    env.FakeAt(AddressOf(guest::script::routine::LoadVersionedMemberChunk)).Does([this](PPCContext& c, u8*) {
      const u32 slot = c.r3.u32, word = env.Alloc(4);
      g.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
      if (const u32 bits = g.Read<u32>(word)) g.Write<u32>(slot, NewValue(std::bit_cast<float>(bits)));
    });
    // The contents of the child slot are logged, not its address. A slot without a child appears
    // as the op's address with bit 0 set, which is how the expected lists spell it.
    env.FakeAt(AddressOf(guest::script::routine::LoadSizedPolymorphicMember)).Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("member sized {:X}", g.Read<u32>(c.r3.u32)));
    });
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("trace {:X}", c.r4.u32));
    });
    // This fake is where the leading H in the descriptions of Class589, Class592, Class593 and
    // Class594 comes from. Class195, Class266 and Class342 start with another text and so do not
    // call it first.
    env.FakeAt(AddressOf(guest::script::routine::DescribeChildOrNull)).Does([this](PPCContext& c, u8*) {
      g.Call(guest::core::routine::StrCat, c.r4.u32, env.AddText("H"));
    });
    // The visit tests pass this address as the callback and 0x7777 as its context. The log then
    // shows the context in r3 and the visited object in r4.
    callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("callback {:X} {:X}", c.r3.u32, c.r4.u32));
    }).address();
  }

  // Makes a leaf and turns it into a value element by replacing its table and its value word. When
  // it is deleted, the log prints the float's bits as a decimal integer, so 1.0 is 1065353216, 1.5
  // is 1069547520, 2.0 is 1073741824 and 3.0 is 1077936128. Giving every child of a test its own
  // value makes the order of deletion readable.
  u32 NewValue(float value, u32 in_heap = 0, u32 owner = 0x4444) {
    const u32 element = NewLeaf(0, in_heap, owner);
    g.Write<u32>(element, kValueVtable);
    g.Write<float>(element + testing::kLeafValue, value);
    return element;
  }
  // Takes the block from the arena of the given heap, or of the fixture's heap for 0. It is
  // cleared by hand, so a field that a constructor or a refused load does not write reads as 0
  // instead of leftovers of an earlier block.
  u32 Block(u32 size, u32 in_heap = 0) {
    const u32 block = world.Alloc(world.ArenaOf(in_heap != 0 ? in_heap : heap), size);
    for (u32 b = 0; b < size; ++b) g.Write<u8>(block + b, 0);
    return block;
  }
  // The constructors take the block and the owner, and return the object. The size must be that of
  // the class, because the ops write up to their last field and the copy tests rely on the block
  // lying in the chosen heap.
  u32 NewOp(u32 constructor, u32 size, u32 in_heap = 0, u32 owner = 0x5555) {
    return env.Call<u32>(constructor, Block(size, in_heap), owner);
  }
  // Counts the blocks of the heap's arena that are not free. Tests compare the count before and
  // after a destruction, so blocks that the fixture itself holds cancel out.
  u32 InUse(u32 in_heap) const {
    u32 n = 0;
    for (const auto& b : world.Blocks(world.ArenaOf(in_heap))) n += b.free ? 0 : 1;
    return n;
  }
  // Reads a guest string up to its zero byte and stops after 1024 bytes, the size of the buffer
  // used by Describe, so a missing terminator cannot make the loop run on.
  std::string Text(u32 at) const {
    std::string s;
    for (u32 i = 0; i < 1024 && g.Read<u8>(at + i) != 0; ++i) s.push_back(static_cast<char>(g.Read<u8>(at + i)));
    return s;
  }
  // The describer gets the object first and the text buffer second. The part fakes append with
  // StrCat, so the result shows the pieces in the order in which the op asked for them.
  std::string Describe(u32 describer, u32 object) {
    const u32 text = env.Alloc(1024);
    env.Call(describer, object, text);
    return Text(text);
  }
  u32 HeapOf(u32 p) { return env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), p); }

  // A holder op base level in its chunk: the holder's word, the child's
  // member word and the flag byte.
  static void BaseChunk(Writer& w, u32 holder_word, u32 child_bits, u8 flag) {
    // The base level is a chunk of its own, nested in the chunk of the class and with its own
    // version number, here 1. Begin and End must pair up so that the fields written after it
    // belong to the class level.
    const size_t c = w.Begin(1);
    w.Word(holder_word);
    w.Word(child_bits);
    w.Byte(flag);
    w.End(c);
  }

  // An object reference read as two words: the reference and the word
  // after it.
  void FakeObjectRefReads() {
    // Installed by the Class354 and Class194 tests, which need both words to arrive in adjacent
    // fields: the first at the member address and the second 4 bytes further on.
    env.FakeAt(AddressOf(guest::script::routine::ReadObjectRefAndU32)).Does([this](PPCContext& c, u8*) {
      const u32 reader = c.r3.u32, member = c.r4.u32;
      g.Call(guest::core::routine::ChunkReader_ReadU32, reader, member);
      g.Call(guest::core::routine::ChunkReader_ReadU32, reader, member + 4);
    });
  }

  u32 callback = 0;
};

// Images hold words, so a child's float is written as its bit pattern. The member fake turns the
// word back into a value element.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// ---------------------------------------------------------------------------
// The holder op base

TEST_F(RefHolderOpsTest, TheBaseIsBuiltWithItsHolderOwnedByTheObjectAndNoChild) {
  const u32 op = Block(76);
  // Filling the block with a pattern first makes the zeros below meaningful: a field the
  // constructor forgot would read 0xCDCDCDCD, whereas the cleared block alone would let it pass.
  for (u32 b = 0; b < 76; b += 4) g.Write<u32>(op + b, 0xCDCDCDCD);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::HolderOpConstruct), op, 0x5555u), op);
  EXPECT_EQ(g.Read<u32>(op), kRefHolderOpVtable);
  EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u);
  EXPECT_EQ(g.Read<u32>(op + 8), 0u);
  EXPECT_EQ(g.Read<u32>(op + 12), kHolderVtable);
  EXPECT_EQ(g.Read<u32>(op + 16), op) << "the holder is owned by the object";
  EXPECT_EQ(g.Read<u32>(op + 20), 0u);
  EXPECT_EQ(g.Read<u32>(op + 24), kRecordVtable);
  EXPECT_EQ(g.Read<u32>(op + 28), op + 12);
  EXPECT_EQ(g.Read<u32>(op + 44), kSlotVtable);
  // An empty child slot is not null. It keeps the address of its owner with bit 0 set, which no
  // element address has, so code must test that bit before it follows the slot.
  EXPECT_EQ(g.Read<u32>(op + 68), op | 1) << "no child: its own address, tagged";
  EXPECT_EQ(g.Read<u8>(op + 72), 0u);
}

TEST_F(RefHolderOpsTest, TheSizedLoadTracesTheFlagByteAndLeavesIt) {
  const u32 op = env.Call<u32>(AddressOf(guest::script::routine::HolderOpConstruct), Block(76), 0x5555u);
  g.Write<u8>(op + 72, 0x5A);
  Writer w;
  w.Header();
  // The image needs nothing beyond its header, because the sized forms are fakes that read no
  // data. The log shows the order instead: op base, holder, child slot, flag byte.
  env.Call(kHolderOpLoadSized, op, Open(w));
  EXPECT_EQ(log.events, (std::vector<std::string>{"op base sized", "holder sized", fmt::format("member sized {:X}", op | 1),
                                                  "trace 5A"}));
  EXPECT_EQ(g.Read<u8>(op + 72), 0x5Au);
}

TEST_F(RefHolderOpsTest, AFreshBaseVisitsOnlyItsHolderAndAnOwnedChildIsEnteredToo) {
  const u32 op = env.Call<u32>(AddressOf(guest::script::routine::HolderOpConstruct), Block(76), 0x5555u);
  // The child slot of a fresh op holds the tagged address, so there is no element to enter. The
  // visit reports the op itself to the callback first and then passes on to the holder, naming the
  // op as the place it came from.
  env.Call(AddressOf(guest::script::routine::HolderOpVisitMembers), op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"callback 7777 " + fmt::format("{:X}", op),
                                                  fmt::format("holder visited from {:X}", op)}));
}

TEST_F(RefHolderOpsTest, DestructionReleasesTheChildAndFreesOnlyWithFlagBit0) {
  // Both flag values must tear the object down completely; bit 0 decides just whether the block
  // goes back to the heap. The child is an allocated block too, so the count falls by 1 for flags
  // 0 and by 2 for flags 1.
  for (const u32 flags : {0u, 1u}) {
    log.events.clear();
    const u32 op = env.Call<u32>(AddressOf(guest::script::routine::HolderOpConstruct), Block(76), 0x5555u);
    g.Write<u32>(op + 68, NewValue(1.5f, heap, op));
    const u32 before = InUse(heap);
    EXPECT_EQ(env.Call<u32>(kHolderOpDestroy, op, flags), op);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1069547520 deleted"}));
    if (flags == 0) {  // a freed block is the heap's
      EXPECT_EQ(g.Read<u32>(op), kRoot);
      EXPECT_EQ(g.Read<u32>(op + 12), kRoot) << "the holder destroyed";
      EXPECT_EQ(g.Read<u32>(op + 68), 0u);
    }
    EXPECT_EQ(InUse(heap), before - 1 - flags) << "flags " << flags;
  }
}

TEST_F(RefHolderOpsTest, AssignTakesFlagBits0And1AndDeepCopiesTheHoldersRecords) {
  const u32 heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 src = env.Call<u32>(AddressOf(guest::script::routine::HolderOpConstruct), Block(76), 0x5555u);
  const u32 dst = env.Call<u32>(AddressOf(guest::script::routine::HolderOpConstruct), Block(76, heap_b), 0x6666u);
  // The two low bits are taken from the source and the rest stays with the destination. 0xABCD0006
  // without its low bits is 0xABCD0004, and the source's 0xF001 contributes the 1, giving
  // 0xABCD0005. The source's higher bits F000 must not come through.
  g.Write<u32>(src + 8, 0x0000F001);
  g.Write<u32>(dst + 8, 0xABCD0006);
  g.Write<u32>(src + 20, 0x1234);
  g.Write<u32>(src + 32, NewValue(2.0f, heap, src + 24));  // the holder record's owned reference
  g.Write<u32>(src + 36, 7);
  g.Write<u32>(src + 64, NewValue(3.0f, heap, src + 24));  // its ElementRef's element
  g.Write<u32>(src + 68, NewValue(4.0f, heap, src));
  g.Write<u8>(src + 72, 9);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::HolderOpAssign), dst, src), dst);
  EXPECT_EQ(g.Read<u32>(dst + 8), 0xABCD0005u) << "bits 2-31 kept, 0-1 taken";
  EXPECT_EQ(g.Read<u32>(dst + 4), 0x6666u);
  EXPECT_EQ(g.Read<u32>(dst + 16), dst) << "the holder's owner is not copied";
  EXPECT_EQ(g.Read<u32>(dst + 20), 0x1234u);
  EXPECT_EQ(g.Read<u32>(dst + 36), 7u);
  EXPECT_EQ(g.Read<u8>(dst + 72), 9u);
  // These offsets are the record's owned reference, the element in the record's slot and the op's
  // child. A copy must exist, differ from the source's pointer and lie in the second heap. A
  // shared pointer would be deleted twice when both ops are destroyed.
  for (const u32 at : {32u, 64u, 68u}) {
    const u32 copy = g.Read<u32>(dst + at);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, g.Read<u32>(src + at)) << at;
    EXPECT_EQ(HeapOf(copy), heap_b) << "cloned into the destination's heap: +" << at;
  }
  // Flag bits the source lacks are cleared.
  g.Write<u32>(src + 8, 0);
  // The second assignment goes to an op that already owns copies, so it also runs the path that
  // replaces existing children. The bit set by the first assignment must disappear, while bit 2 of
  // the destination, the 4, stays.
  env.Call(AddressOf(guest::script::routine::HolderOpAssign), dst, src);
  EXPECT_EQ(g.Read<u32>(dst + 8), 0xABCD0004u);
}

// ---------------------------------------------------------------------------
// Class593, Class592

TEST_F(RefHolderOpsTest, Class593IsBuiltByteForByte) {
  const u32 op = NewOp(kNew593, 124);
  std::vector<u32> expected(31, 0);
  auto at = [&](u32 offset, u32 v) { expected[offset / 4] = v; };
  // The list follows the layout: the base op up to +75, then a second record at +76 owned by the
  // op. The slot inside a record is owned by that record, not by the op, so its tagged empty value
  // is the record's address with bit 0 set. The record's byte at its +12 is 1, which a big-endian
  // word read shows as 0x01000000.
  at(0, kClass593Vtable), at(4, 0x5555), at(12, kHolderVtable), at(16, op), at(24, kRecordVtable), at(28, op + 12);
  at(32, (op + 24) | 1), at(36, 0x01000000), at(44, kSlotVtable), at(48, op + 24), at(64, (op + 24) | 1), at(68, op | 1);
  at(76, kRecordVtable), at(80, op), at(84, (op + 76) | 1), at(88, 0x01000000), at(96, kSlotVtable), at(100, op + 76);
  at(116, (op + 76) | 1);
  for (u32 b = 0; b < 124; b += 4) EXPECT_EQ(g.Read<u32>(op + b), expected[b / 4]) << "+" << b;
}

TEST_F(RefHolderOpsTest, Class593VersionsOneAndTwoAreReadAndThreeIsSkipped) {
  Writer w;
  w.Header();
  // Three chunks of rising version stand one after the other and are read through the same handle.
  // Each load must therefore end exactly at the end of its chunk, or the next one starts in the
  // wrong place. The word 0x7E57 behind them proves that for the last.
  for (const u32 version : {1u, 2u, 3u}) {
    const size_t c = w.Begin(version);
    BaseChunk(w, 0x11, 0, 1);
    w.Word(0x22);
    if (version >= 2) w.Word(0x33);
    w.End(c);
  }
  w.Word(0x7E57);
  const u32 handle = Open(w);
  const u32 ops[] = {NewOp(kNew593, 124), NewOp(kNew593, 124), NewOp(kNew593, 124)};
  // Marks the word so that three outcomes can be told apart: 1 would come from the version 1
  // default, 0x33 from the image, and 0x99 shows that the refused load left the object as it was.
  g.Write<u32>(ops[2] + 120, 0x99);
  // The result is compared in its low byte alone, as a boolean returned in a register does not
  // promise anything about the upper bits.
  EXPECT_EQ(env.Call<u32>(kLoad593, ops[0], handle, heap) & 0xFF, 1u);
  EXPECT_EQ(g.Read<u32>(ops[0] + 120), 1u) << "version 1 sets the word to 1";
  EXPECT_EQ(g.Read<u32>(ops[0] + 20), 0x11u);
  EXPECT_EQ(g.Read<u32>(ops[0] + 92), 0x22u);
  EXPECT_EQ(g.Read<u8>(ops[0] + 72), 1u);
  EXPECT_EQ(env.Call<u32>(kLoad593, ops[1], handle, heap) & 0xFF, 1u);
  EXPECT_EQ(g.Read<u32>(ops[1] + 120), 0x33u);
  EXPECT_EQ(env.Call<u32>(kLoad593, ops[2], handle, heap) & 0xFF, 0u);
  EXPECT_EQ(g.Read<u32>(ops[2] + 120), 0x99u);
  EXPECT_EQ(g.Read<u32>(ops[2] + 20), 0u);
  EXPECT_EQ(NextWord(handle), 0x7E57u) << "the refused chunk is stepped over";
}

TEST_F(RefHolderOpsTest, Class593SizedLoadTracesItsWord) {
  const u32 op = NewOp(kNew593, 124);
  g.Write<u32>(op + 120, 0xAB);
  Writer w;
  w.Header();
  env.Call(kSized593, op, Open(w));
  // The base's part comes first and ends with "trace 0", its flag byte at +72. The class's own
  // record follows, and then the word at +120, in the same order in which the ordinary load reads
  // them.
  EXPECT_EQ(log.events, (std::vector<std::string>{"op base sized", "holder sized", fmt::format("member sized {:X}", op | 1),
                                                  "trace 0", "record sized", "trace AB"}));
}

TEST_F(RefHolderOpsTest, ScaledIntegerIsOneSingleProductTruncatedAndSaturated) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    bool child;
    float value;
    s32 scale;
    u32 expected;
  } cases[] = {
      {false, 0, 5, 0},
      {true, 2.9f, 1, 2},
      {true, -2.9f, 1, static_cast<u32>(-2)},
      {true, kNaN, 3, 0x80000000},
      {true, 3e9f, 1, 0x7FFFFFFF},
      {true, 2147483648.0f, 1, 0x7FFFFFFF},
      {true, 1e10f, -1, 0x80000000},
      // The scale becomes single precision first: 2^24 + 1 is 2^24.
      {true, 1.0f, 16777217, 16777216},
      // The product is rounded to single precision before the truncation.
      {true, 16777215.0f, 3, static_cast<u32>(static_cast<s32>(16777215.0f * 3.0f))},
  };
  for (const Case& c : cases) {
    const u32 op = NewOp(kNew593, 124);
    if (c.child) g.Write<u32>(op + 68, NewValue(c.value, heap, op));
    // The scale is not an argument: the routine reads it as a signed integer from this title
    // address, so it has to be set before each call. The result is written through the first
    // argument, whose address is also the return value.
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, c.scale);
    const u32 result = env.Alloc(4);
    // Through the address the camera commands call.
    EXPECT_EQ(env.Call<u32>(AddressOf(ops::routine::Class593EvaluateScaledInt), result, op), result);
    EXPECT_EQ(g.Read<u32>(result), c.expected) << c.value << " x " << c.scale;
  }
  // The exact product is 50331645. Floats of this size are 4 apart, so the single-precision
  // product is 50331644, and a product computed in double precision would give a different
  // integer.
  EXPECT_EQ(static_cast<u32>(static_cast<s32>(16777215.0f * 3.0f)), 50331644u) << "the reference differs from the double product";
}

TEST_F(RefHolderOpsTest, Class593And592DescribeTheirRecords) {
  const u32 a = NewOp(kNew593, 124);
  g.Write<u32>(a + 92, 4);
  EXPECT_EQ(Describe(kDescribe593, a), "HL[ARG][record 4])");
  // Class592 holds an owned reference at +76 and a record at +96, so their words for the text are
  // at +92 and +112. The byte at +108 chooses the form: with 0 the label is empty and the
  // reference stands alone, with 1 the label is "two" and the record follows after the separator.
  const u32 b = NewOp(kNew592, 140);
  g.Write<u32>(b + 92, 5);
  g.Write<u32>(b + 112, 6);
  EXPECT_EQ(Describe(kDescribe592, b), "HL[][ref 5])") << "byte +108 = 0: the first record only";
  g.Write<u8>(b + 108, 1);
  EXPECT_EQ(Describe(kDescribe592, b), "HL[two][ref 5], [record 6])");
}

TEST_F(RefHolderOpsTest, Class593And592VisitAndDestroyTheirRecords) {
  const u32 a = NewOp(kNew593, 124);
  env.Call(kVisit593, a, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("callback 7777 {:X}", a), fmt::format("holder visited from {:X}", a),
                                                  fmt::format("record visited from {:X}", a)}));
  // Offset 116 is the element slot inside the record at +76. Destroying the op has to reach it
  // through the record, so with flag bit 0 set two blocks go: the element and the op.
  g.Write<u32>(a + 116, NewValue(1.0f, heap, a + 76));
  log.events.clear();
  const u32 before = InUse(heap);
  env.Call(kDestroy593, a, 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1065353216 deleted"}));
  EXPECT_EQ(InUse(heap), before - 2);

  const u32 b = NewOp(kNew592, 140);
  EXPECT_EQ(g.Read<u32>(b), guest::script::title::kClass592Vtable);
  EXPECT_EQ(g.Read<u32>(b + 76), kOwnedRefVtable);
  EXPECT_EQ(g.Read<u32>(b + 88), 7u);
  EXPECT_EQ(g.Read<u8>(b + 108), 0u);
  // One element is owned by the reference at +76 and the other by the slot of the record at +96.
  // The log shows 3.0 before 2.0, so the later part is destroyed first. Flags 0 keep the block,
  // which lets the table of each part be read afterwards.
  g.Write<u32>(b + 84, NewValue(2.0f, heap, b + 76));
  g.Write<u32>(b + 136, NewValue(3.0f, heap, b + 96));
  log.events.clear();
  env.Call(kDestroy592, b, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1077936128 deleted", "leaf 1073741824 deleted"}));
  for (const u32 at : {0u, 12u, 76u, 96u}) EXPECT_EQ(g.Read<u32>(b + at), kRoot) << at;
}

TEST_F(RefHolderOpsTest, Class592AssignCopiesBothRecordsIntoTheDestinationsHeap) {
  const u32 heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 src = NewOp(kNew592, 140), dst = NewOp(kNew592, 140, heap_b);
  // The three elements cover the three kinds of ownership in Class592: the reference, the record's
  // own reference at +104 and the element in the record's slot at +136. All must be cloned into
  // the destination's heap, while the plain word at +112 is copied as it is.
  g.Write<u32>(src + 84, NewValue(2.0f, heap, src + 76));
  g.Write<u32>(src + 104, NewValue(3.0f, heap, src + 96));
  g.Write<u32>(src + 136, NewValue(5.0f, heap, src + 96));
  g.Write<u32>(src + 112, 0x44);
  g.Write<u32>(src + 8, 3);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class592Assign), dst, src), dst);
  EXPECT_EQ(g.Read<u32>(dst + 8), 3u);
  EXPECT_EQ(g.Read<u32>(dst + 112), 0x44u);
  for (const u32 at : {84u, 104u, 136u}) EXPECT_EQ(HeapOf(g.Read<u32>(dst + at)), heap_b) << at;
}

// ---------------------------------------------------------------------------
// Class594

TEST_F(RefHolderOpsTest, Class594VersionsOneToThreeAndFourIsSkipped) {
  Writer w;
  w.Header();
  // Version 1 holds the base level, the record and the name. Version 2 adds the flag byte and
  // version 3 the child, each at the end. The names carry the version number, so a name read from
  // the wrong chunk shows at once.
  for (const u32 version : {1u, 2u, 3u, 4u}) {
    const size_t c = w.Begin(version);
    BaseChunk(w, 0, 0, 0);
    w.Word(0x22);
    w.Name("door" + std::to_string(version));
    if (version >= 2) w.Byte(1);
    if (version >= 3) w.Word(Bits(6.0f));
    w.End(c);
  }
  w.Word(0x7E57);
  const u32 handle = Open(w);
  std::vector<u32> ops;
  for (int i = 0; i < 4; ++i) ops.push_back(NewOp(kNew594, 168));
  // The loop runs in image order, because the four ops share one handle. The last op meets version
  // 4, for which the load returns 0; its name stays empty.
  for (const u32 op : ops) EXPECT_EQ(env.Call<u32>(kLoad594, op, handle, heap) & 0xFF, op == ops[3] ? 0u : 1u);
  EXPECT_EQ(Text(ops[0] + 120), "door1");
  EXPECT_EQ(g.Read<u8>(ops[0] + 164), 0u) << "version 1 keeps +164";
  EXPECT_EQ(g.Read<u32>(ops[0] + 160), ops[0] | 1) << "version 1 keeps +160";
  EXPECT_EQ(g.Read<u8>(ops[1] + 164), 1u);
  EXPECT_EQ(g.Read<u32>(ops[1] + 160), ops[1] | 1);
  EXPECT_EQ(Text(ops[2] + 120), "door3");
  // Bit 0 must be clear before the slot is followed. With the tag still set, the next line would
  // read a float from an odd address inside the op's neighbourhood and give a misleading failure.
  ASSERT_EQ(g.Read<u32>(ops[2] + 160) & 1, 0u);
  EXPECT_EQ(g.Read<float>(g.Read<u32>(ops[2] + 160) + testing::kLeafValue), 6.0f);
  EXPECT_EQ(Text(ops[3] + 120), "");
  EXPECT_EQ(NextWord(handle), 0x7E57u);
}

TEST_F(RefHolderOpsTest, Class594SizedLoadTracesTheNameAndFlagAndNestsTheChild) {
  const u32 op = NewOp(kNew594, 168);
  g.Write<u8>(op + 164, 3);
  Writer w;
  w.Header();
  env.Call(kSized594, op, Open(w));
  // The name is passed to the trace by its address, op + 120, and the flag by its value. The child
  // comes last although its slot at +160 lies before the flag at +164, which is the order the
  // image uses too.
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"op base sized", "holder sized", fmt::format("member sized {:X}", op | 1), "trace 0",
                                      "record sized", fmt::format("trace {:X}", op + 120), "trace 3",
                                      fmt::format("member sized {:X}", op | 1)}));
}

TEST_F(RefHolderOpsTest, NamesTakeTheChildsTruncatedValueOrTheStoredTextAlone) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    bool child;
    float value;
    std::string stored, expected;
  } cases[] = {
      {true, 2.9f, "ab", "ab2"},
      {true, -2.9f, "ab", "ab-2"},
      {true, kNaN, "ab", "ab-2147483648"},
      {false, 0, "a%sb%%c", "a%sb%c"},
      {false, 0, "plain", "plain"},
  };
  for (const Case& c : cases) {
    const u32 op = NewOp(kNew594, 168);
    // The loop runs one step past the text to write its terminating zero. The op treats +120 as a
    // string of up to 40 bytes, and the name buffers below have the same size.
    for (u32 i = 0; i <= c.stored.size(); ++i) g.Write<u8>(op + 120 + i, i < c.stored.size() ? c.stored[i] : 0);
    if (c.child) g.Write<u32>(op + 160, NewValue(c.value, heap, op));
    const u32 name = env.Alloc(40);
    env.Call(kName594, op, name);
    EXPECT_EQ(Text(name), c.expected) << c.stored << " " << c.value;
    // The camera push command's form, with the title's own format text.
    const u32 named = env.Alloc(40);
    env.Call(AddressOf(guest::script::routine::EvaluateParamRecord), op, named);
    EXPECT_EQ(Text(named), c.expected) << "through the title's format: " << c.stored << " " << c.value;
  }
}

TEST_F(RefHolderOpsTest, Class594DescribesItsNameWithOrWithoutTheChildsText) {
  const u32 op = NewOp(kNew594, 168);
  // The index runs to 4, which is the literal's terminating zero, so the five bytes form a
  // complete guest string.
  for (u32 i = 0; i < 5; ++i) g.Write<u8>(op + 120 + i, "gate"[i]);
  g.Write<u32>(op + 92, 8);
  // The inner format joins the name and the child's text with #, and the outer one puts the result
  // in angle brackets. Without a child the second part is the empty text, giving <gate#> and not
  // the name alone.
  EXPECT_EQ(Describe(kDescribe594, op), "HN:[record 8]<gate#>)");
  g.Write<u32>(op + 160, NewValue(2.5f, heap, op));
  EXPECT_EQ(Describe(kDescribe594, op), "HN:[record 8]<gate#v2.5>)");
}

TEST_F(RefHolderOpsTest, Class594AssignCopiesTheNameByteForByteAndTheChild) {
  const u32 heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 src = NewOp(kNew594, 168), dst = NewOp(kNew594, 168, heap_b);
  // The bytes 0x41 to 0x68 contain no zero, so the field is not a terminated string. A copy that
  // stopped at a terminator would run past the 40 bytes into the child slot, while a copy by
  // length gives exactly these values.
  for (u32 b = 0; b < 40; ++b) g.Write<u8>(src + 120 + b, static_cast<u8>(0x41 + b));
  g.Write<u32>(src + 160, NewValue(7.0f, heap, src));
  g.Write<u8>(src + 164, 1);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class594Assign), dst, src), dst);
  for (u32 b = 0; b < 40; ++b) EXPECT_EQ(g.Read<u8>(dst + 120 + b), 0x41 + b) << b;
  EXPECT_EQ(HeapOf(g.Read<u32>(dst + 160)), heap_b);
  EXPECT_EQ(g.Read<u8>(dst + 164), 1u);
  log.events.clear();
  env.Call(kDestroy594, dst, 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1088421888 deleted"}));
}

// ---------------------------------------------------------------------------
// Class589

TEST_F(RefHolderOpsTest, Class589IsBuiltWithModeOneAllItemsAndEmptyOperands) {
  const u32 op = NewOp(kNew589, 160);
  // Unlike the base op, this class has its mode at +68 and its flag byte at +72. Two operand slots
  // follow at +76 and +80, then the mask with all bits set and the handle. The record starts at
  // +92 and the element slot at +136, both owned by the op.
  const std::pair<u32, u32> words[] = {{0, kClass589Vtable}, {4, 0x5555}, {8, 0}, {12, kHolderVtable}, {16, op},
                                       {68, 1}, {72, 0}, {76, op | 1}, {80, op | 1}, {84, 0xFFFFFFFF}, {88, 0},
                                       {92, kRecordVtable}, {96, op}, {100, (op + 92) | 1}, {104, 0x01000000}, {108, 0},
                                       {112, kSlotVtable}, {116, op + 92}, {132, (op + 92) | 1}, {136, kSlotVtable},
                                       {140, op}, {144, 0}, {148, 0}, {152, 0}, {156, op | 1}};
  for (const auto& [at, value] : words) EXPECT_EQ(g.Read<u32>(op + at), value) << "+" << at;
}

TEST_F(RefHolderOpsTest, Class589VersionsOneToThreeDropTheExtraWordAndFiveIsSkipped) {
  Writer w;
  w.Header();
  for (const u32 version : {1u, 2u, 3u, 4u, 5u}) {
    const size_t c = w.Begin(version);
    w.Word(0x11);           // the holder
    w.Word(8);              // mode
    w.Byte(1);              // flag
    w.Word(Bits(1.0f));     // first operand
    w.Word(0);              // second operand
    w.Word(0x0000000D);     // mask
    // Up to version 3 a word that no field receives stands between the mask and the handle. It
    // still has to be read: if it were left in the stream, the handle would become 0xD20D and the
    // later parts would shift by one word.
    if (version <= 3) w.Word(0xD20D);  // dropped
    w.Word(0xAB000000 + version);      // handle
    if (version >= 2) w.Word(0x22);    // the record
    if (version >= 3) w.Word(0x33);    // the ElementRef
    w.End(c);
  }
  w.Word(0x7E57);
  const u32 handle = Open(w);
  std::vector<u32> ops;
  for (int i = 0; i < 5; ++i) ops.push_back(NewOp(kNew589, 160));
  for (u32 v = 1; v <= 5; ++v) {
    const u32 op = ops[v - 1];
    ASSERT_EQ(env.Call<u32>(kLoad589, op, handle, heap) & 0xFF, v <= 4 ? 1u : 0u) << v;
    // The fifth op is refused, so its fields are not compared with the image. Its mode is checked
    // after the loop and must still be the constructor's 1.
    if (v == 5) break;
    EXPECT_EQ(g.Read<u32>(op + 68), 8u);
    EXPECT_EQ(g.Read<u8>(op + 72), 1u);
    EXPECT_EQ(g.Read<u32>(op + 80), op | 1);
    EXPECT_EQ(g.Read<u32>(op + 84), 0xDu);
    EXPECT_EQ(g.Read<u32>(op + 88), 0xAB000000 + v) << "the handle follows the dropped word";
    EXPECT_EQ(g.Read<u32>(op + 108), v >= 2 ? 0x22u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 152), v >= 3 ? 0x33u : 0u);
  }
  EXPECT_EQ(g.Read<u32>(ops[4] + 68), 1u);
  EXPECT_EQ(NextWord(handle), 0x7E57u);
}

TEST_F(RefHolderOpsTest, Class589DescribesTheOperandsOfEachMode) {
  const u32 op = NewOp(kNew589, 160);
  g.Write<u32>(op + 76, NewValue(1.0f, heap, op));
  g.Write<u32>(op + 84, 0xD);
  // The handle names no live object, which makes the handle part fall back to its replacement text
  // and gives "@stale" in modes 8 and 9. The mask 0xD has bits 0, 2 and 3 set, listed from one as
  // 1, 3, 4.
  g.Write<u32>(op + 88, 0x00010001);  // names no live object
  g.Write<u32>(op + 108, 6);
  // The slot is described on its own first and the result used as the expected part of mode 14.
  // The test then fixes where the slot's text goes without repeating how that text is made.
  const u32 slot_text = env.Alloc(512);
  env.Call(kDescribeSlot, op + 136, slot_text);
  const std::string slot = Text(slot_text);
  // The mode decides which fields appear at all. The second operand is empty in this loop, so
  // modes 1, 2, 8, 9 and 14 show NONE for it. A mode that is not listed adds nothing between the
  // label and the closing text.
  for (u32 mode = 0; mode <= 20; ++mode) {
    std::string middle;
    switch (mode) {
      case 1: case 2: middle = "v1, NONE"; break;
      case 3: case 15: case 16: middle = "v1"; break;
      case 5: case 10: middle = "1, 3, 4"; break;
      case 8: case 9: middle = "v1, NONE@stale"; break;
      case 11: middle = "[record 6]"; break;
      case 14: middle = slot + ", v1, NONE"; break;
      default: break;
    }
    g.Write<u32>(op + 68, mode);
    EXPECT_EQ(Describe(kDescribe589, op), "HL[ARG]" + middle + ")") << "mode " << mode;
  }
  g.Write<u32>(op + 68, 3);
  // Emptying the first operand shows that modes treat a missing operand differently: mode 3 writes
  // ABSENT, where mode 1 wrote NONE for the missing second operand. A mask of 0 has its own text
  // as well, and does not give an empty list.
  env.Call(AddressOf(guest::core::routine::OwnedPtrReset), op + 76);
  EXPECT_EQ(Describe(kDescribe589, op), "HL[ARG]ABSENT)");
  g.Write<u32>(op + 68, 5);
  g.Write<u32>(op + 84, 0);
  EXPECT_EQ(Describe(kDescribe589, op), "HL[ARG]nobody)");
}

TEST_F(RefHolderOpsTest, Class589VisitsWithoutTheRecordCopiesAndDestroys) {
  const u32 heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 src = NewOp(kNew589, 160), dst = NewOp(kNew589, 160, heap_b);
  // The visit passes through the holder and the element slot but not the record at +92, although
  // the record is loaded and copied. The operands are still empty here, so they add no events.
  env.Call(kVisit589, src, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("callback 7777 {:X}", src), fmt::format("holder visited from {:X}", src),
                                                  fmt::format("slot visited from {:X}", src)}));
  g.Write<u32>(src + 8, 2);
  g.Write<u32>(src + 68, 14);
  g.Write<u32>(src + 76, NewValue(1.0f, heap, src));
  g.Write<u32>(src + 80, NewValue(2.0f, heap, src));
  g.Write<u32>(src + 84, 0x30);
  g.Write<u32>(src + 88, 0x00050005);
  g.Write<u32>(src + 100, NewValue(3.0f, heap, src + 92));
  g.Write<u32>(src + 156, NewValue(4.0f, heap, src));
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class589Assign), dst, src), dst);
  EXPECT_EQ(g.Read<u32>(dst + 8), 2u);
  for (const auto& [at, value] : std::vector<std::pair<u32, u32>>{{68, 14}, {84, 0x30}, {88, 0x00050005}}) {
    EXPECT_EQ(g.Read<u32>(dst + at), value) << at;
  }
  for (const u32 at : {76u, 80u, 100u, 156u}) EXPECT_EQ(HeapOf(g.Read<u32>(dst + at)), heap_b) << at;
  log.events.clear();
  const u32 before = InUse(heap);
  env.Call(kDestroy589, src, 1u);
  // The elements go in the reverse of their offsets: 4.0 at +156, 3.0 at +100, 2.0 at +80 and 1.0
  // at +76. With the op's own block that makes five. The copies live in the other heap and do not
  // enter the count.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1082130432 deleted", "leaf 1077936128 deleted",
                                                  "leaf 1073741824 deleted", "leaf 1065353216 deleted"}));
  EXPECT_EQ(InUse(heap), before - 5);
}

// ---------------------------------------------------------------------------
// Class195

TEST_F(RefHolderOpsTest, Class195VersionsThreeAndFour) {
  Writer w;
  w.Header();
  // The two accepted versions come first and the unknown version 2 last, so the word read at the
  // end also proves that a refused chunk is passed over in full. The second mode and its child
  // stand before the first mode and its child in the image.
  for (const u32 version : {3u, 4u, 2u}) {
    const size_t c = w.Begin(version);
    w.Word(0x22);         // the record
    w.Word(0x5);          // mask
    w.Word(0x2);          // mode B
    w.Word(Bits(8.0f));   // second child
    w.Word(0x0);          // mode A
    if (version == 4) w.Word(Bits(9.0f));  // first child
    w.End(c);
  }
  w.Word(0x7E57);
  const u32 handle = Open(w);
  const u32 a = NewOp(kNew195, 76), b = NewOp(kNew195, 76), c = NewOp(kNew195, 76);
  // A fresh op starts with 1 in the mode word at +64. The images store 0 there, so a load that
  // reached the word is visible, and the refused op keeps the 1.
  EXPECT_EQ(g.Read<u32>(a + 64), 1u);
  EXPECT_EQ(g.Read<u32>(a + 24), 0x01000000u);
  EXPECT_EQ(env.Call<u32>(kLoad195, a, handle, heap) & 0xFF, 1u);
  EXPECT_EQ(env.Call<u32>(kLoad195, b, handle, heap) & 0xFF, 1u);
  EXPECT_EQ(env.Call<u32>(kLoad195, c, handle, heap) & 0xFF, 0u);
  EXPECT_EQ(g.Read<u32>(a + 28), 0x22u);
  EXPECT_EQ(g.Read<u32>(a + 56), 5u);
  EXPECT_EQ(g.Read<u32>(a + 64), 0u);
  EXPECT_EQ(g.Read<u32>(a + 68), 2u);
  EXPECT_EQ(g.Read<float>(g.Read<u32>(a + 72) + testing::kLeafValue), 8.0f);
  EXPECT_EQ(g.Read<u32>(a + 60), a | 1) << "version 3 leaves the first child";
  EXPECT_EQ(g.Read<float>(g.Read<u32>(b + 60) + testing::kLeafValue), 9.0f);
  EXPECT_EQ(g.Read<u32>(c + 64), 1u);
  EXPECT_EQ(NextWord(handle), 0x7E57u);
}

TEST_F(RefHolderOpsTest, Class195DescribesByItsModeWords) {
  const u32 op = NewOp(kNew195, 76);
  g.Write<u32>(op + 28, 3);
  g.Write<u32>(op + 56, 0x5);
  struct Case {
    u32 mode_a, mode_b;
    bool second;
    std::string expected;
  } cases[] = {
      {0, 0, false, "[record 3]L[ARG])"},
      {1, 0, false, "M[ARG]1, 3)"},
      {2, 0, false, "M[ARG]NONE)"},
      {0, 0, true, "[record 3]L[ARG]with{v8})"},
      {1, 2, true, "M[ARG]1, 3with{v8})"},
      {1, 3, true, "M[ARG]1, 3)"},
  };
  for (const Case& c : cases) {
    g.Write<u32>(op + 64, c.mode_a);
    g.Write<u32>(op + 68, c.mode_b);
    // The slot is filled once and then kept, since the test does not remove the child again. The
    // cases without a second child therefore have to stand before those that have one.
    if (c.second && (g.Read<u32>(op + 72) & 1)) g.Write<u32>(op + 72, NewValue(8.0f, heap, op));
    EXPECT_EQ(Describe(kDescribe195, op), c.expected) << c.mode_a << " " << c.mode_b;
  }
  g.Write<u32>(op + 64, 2);
  g.Write<u32>(op + 60, NewValue(7.0f, heap, op));
  g.Write<u32>(op + 56, 0);
  g.Write<u32>(op + 68, 0);
  // With a mask of 0 the word "with" before the second child disappears, although the braces and
  // the child stay. The first child is now present, so v7 replaces the earlier NONE.
  EXPECT_EQ(Describe(kDescribe195, op), "M[ARG]v7{v8})") << "no selection: the empty label";
}

TEST_F(RefHolderOpsTest, Class195ListWithAPercentIsAppendedAsText) {
  // A separator that looks like a format directive shows how the list is added. Were the finished
  // list used as a format, its %s would consume an argument; the expected text keeps it between
  // the 1 and the 2.
  env.PutTitleText(kTexts.separator, "%s");
  const u32 op = NewOp(kNew195, 76);
  g.Write<u32>(op + 56, 0x3);
  EXPECT_EQ(Describe(kDescribe195, op), "M[ARG]1%s2)");
}

TEST_F(RefHolderOpsTest, Class195VisitsTheRecordAndTheSecondChildAndDestroys) {
  const u32 op = NewOp(kNew195, 76);
  // The first child is present during the visit and yet causes no event: the log has the op and
  // the record alone. On destruction the child at +72 goes before the one at +60, again from the
  // higher offset to the lower.
  g.Write<u32>(op + 60, NewValue(1.0f, heap, op));
  env.Call(kVisit195, op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("callback 7777 {:X}", op), fmt::format("record visited from {:X}", op)}));
  g.Write<u32>(op + 72, NewValue(2.0f, heap, op));
  log.events.clear();
  env.Call(kDestroy195, op, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1073741824 deleted", "leaf 1065353216 deleted"}));
  EXPECT_EQ(g.Read<u32>(op), kRoot);
  EXPECT_EQ(g.Read<u32>(op + 12), kRoot);
}

// ---------------------------------------------------------------------------
// Class266

TEST_F(RefHolderOpsTest, Class266VersionsTwoAndThreeOthersSkipped) {
  Writer w;
  w.Header();
  // Versions 2 and 3 are accepted, while one below and one above are refused. The accepted ones
  // come first so that the results can be tested by index. Version 3 differs just by the child at
  // the end.
  for (const u32 version : {2u, 3u, 1u, 4u}) {
    const size_t c = w.Begin(version);
    w.Word(0x22);  // the record
    w.Word(0x56);  // the word
    w.Word(0x33);  // the parameter
    if (version == 3) w.Word(Bits(5.0f));
    w.End(c);
  }
  w.Word(0x7E57);
  const u32 handle = Open(w);
  std::vector<u32> ops;
  for (int i = 0; i < 4; ++i) ops.push_back(NewOp(kNew266, 88));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(env.Call<u32>(kLoad266, ops[i], handle, heap) & 0xFF, i < 2 ? 1u : 0u) << i;
  EXPECT_EQ(g.Read<u32>(ops[0] + 56), 0x56u);
  EXPECT_EQ(g.Read<u32>(ops[0] + 28), 0x22u);
  EXPECT_EQ(g.Read<u32>(ops[0] + 76), 0x33u);
  EXPECT_EQ(g.Read<u32>(ops[0] + 84), ops[0] | 1) << "version 2 leaves the child";
  EXPECT_EQ(g.Read<float>(g.Read<u32>(ops[1] + 84) + testing::kLeafValue), 5.0f);
  EXPECT_EQ(g.Read<u32>(ops[2] + 56), 0u);
  EXPECT_EQ(NextWord(handle), 0x7E57u);
}

TEST_F(RefHolderOpsTest, Class266SizedLoadDescribeVisitAndDestruction) {
  const u32 op = NewOp(kNew266, 88);
  EXPECT_EQ(g.Read<u32>(op), kClass266Vtable);
  EXPECT_EQ(g.Read<u32>(op + 24), 0x01000000u);
  EXPECT_EQ(g.Read<u32>(op + 60), kSlotVtable);
  // The element slot at +60 belongs to the op directly, so its empty element at +80 holds the op's
  // address with bit 0 set, the same value as the op's own empty child at +84.
  EXPECT_EQ(g.Read<u32>(op + 64), op);
  EXPECT_EQ(g.Read<u32>(op + 80), op | 1);
  g.Write<u32>(op + 56, 0x99);
  Writer w;
  w.Header();
  env.Call(kSized266, op, Open(w));
  EXPECT_EQ(log.events, (std::vector<std::string>{"op base sized", "record sized", "trace 99", "slot sized",
                                                  fmt::format("member sized {:X}", op | 1)}));
  const u32 slot_text = env.Alloc(512);
  env.Call(kDescribeSlot, op + 60, slot_text);
  const std::string parameter = Text(slot_text);
  log.events.clear();
  env.Call(kVisit266, op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("callback 7777 {:X}", op), fmt::format("record visited from {:X}", op),
                                                  fmt::format("slot visited from {:X}", op)}));
  g.Write<u32>(op + 28, 4);
  // The child decides between two formats with different numbers of arguments. With no child the
  // two-argument form is used, so the text has no trailing space where the child's text would
  // stand.
  EXPECT_EQ(Describe(kDescribe266, op), "[record 4]P(ARG " + parameter + ")");
  g.Write<u32>(op + 84, NewValue(2.0f, heap, op));
  EXPECT_EQ(Describe(kDescribe266, op), "[record 4]P(ARG " + parameter + " v2)");
  log.events.clear();
  // The element in the slot is owned by the slot part at op + 60, the child by the op. The child's
  // 2.0 is deleted first and the slot's 3.0 follows when the slot itself is destroyed.
  g.Write<u32>(op + 80, NewValue(3.0f, heap, op + 60));
  env.Call(kDestroy266, op, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1073741824 deleted", "leaf 1077936128 deleted"}));
  for (const u32 at : {0u, 12u, 60u}) EXPECT_EQ(g.Read<u32>(op + at), kRoot) << at;
}

// ---------------------------------------------------------------------------
// Class342

TEST_F(RefHolderOpsTest, Class342VersionsFiveAndSix) {
  Writer w;
  w.Header();
  // Version 5 stores two children and version 6 five, with the values 1.0, 2.0 and so on. They
  // fill the slots from +144 to +160 in order, so after version 5 the last three are still tagged,
  // and after version 6 the last holds 5.0. Version 4 is refused.
  for (const u32 version : {5u, 6u, 4u}) {
    const size_t c = w.Begin(version);
    w.Word(2);     // kind
    w.Word(0x21);  // first record
    w.Word(0x22);  // second record
    w.Name("gate");
    for (u32 i = 0; i < (version == 6 ? 5u : 2u); ++i) w.Word(Bits(1.0f + static_cast<float>(i)));
    w.End(c);
  }
  w.Word(0x7E57);
  const u32 handle = Open(w);
  const u32 a = NewOp(kNew342, 164), b = NewOp(kNew342, 164), c = NewOp(kNew342, 164);
  // The two records start with different flag bytes: the first record's is 1, seen as 0x01000000
  // in the word at +28, and the second record's at +72 is 0.
  EXPECT_EQ(g.Read<u32>(a + 28), 0x01000000u);
  EXPECT_EQ(g.Read<u32>(a + 72), 0u);
  EXPECT_EQ(env.Call<u32>(kLoad342, a, handle, heap) & 0xFF, 1u);
  EXPECT_EQ(env.Call<u32>(kLoad342, b, handle, heap) & 0xFF, 1u);
  EXPECT_EQ(env.Call<u32>(kLoad342, c, handle, heap) & 0xFF, 0u);
  EXPECT_EQ(g.Read<u32>(a + 12), 2u);
  EXPECT_EQ(g.Read<u32>(a + 32), 0x21u);
  EXPECT_EQ(g.Read<u32>(a + 76), 0x22u);
  EXPECT_EQ(Text(a + 104), "gate");
  EXPECT_EQ(g.Read<u32>(a + 148) & 1, 0u);
  for (const u32 at : {152u, 156u, 160u}) EXPECT_EQ(g.Read<u32>(a + at), a | 1) << "version 5: +" << at;
  EXPECT_EQ(g.Read<float>(g.Read<u32>(b + 160) + testing::kLeafValue), 5.0f);
  EXPECT_EQ(g.Read<u32>(c + 12), 0u);
  EXPECT_EQ(NextWord(handle), 0x7E57u);
}

TEST_F(RefHolderOpsTest, Class342DescribesKindsZeroToFour) {
  const u32 op = NewOp(kNew342, 164);
  for (u32 i = 0; i < 5; ++i) g.Write<u8>(op + 104 + i, "gate"[i]);
  g.Write<u32>(op + 32, 1);
  g.Write<u32>(op + 76, 2);
  // Kinds 0, 2 and 3 put the second record into their own format. Kind 1 has a label in place of a
  // format and leaves that record out. Kind 4 is outside the known kinds and gives an empty text,
  // without even the first record.
  const std::string kinds[] = {"[record 1]K0([record 2])<gate#>)", "[record 1]K1<gate#>)", "[record 1]K2([record 2])<gate#>)",
                               "[record 1]K3([record 2])<gate#>)", ""};
  for (u32 kind = 0; kind <= 4; ++kind) {
    g.Write<u32>(op + 12, kind);
    EXPECT_EQ(Describe(kDescribe342, op), kinds[kind]) << kind;
  }
  g.Write<u32>(op + 12, 1);
  // The child at +148 belongs to kind 1 and appears as "=v3". The child at +144 belongs to the
  // name: it follows the # in the description, and its integer value is added to the stored text
  // when the name is built, giving gate2.
  g.Write<u32>(op + 148, NewValue(3.0f, heap, op));
  g.Write<u32>(op + 144, NewValue(2.0f, heap, op));
  EXPECT_EQ(Describe(kDescribe342, op), "[record 1]K1=v3<gate#v2>)");
  const u32 name = env.Alloc(40);
  env.Call(kName342, op, name);
  EXPECT_EQ(Text(name), "gate2");
  log.events.clear();
  env.Call(kDestroy342, op, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1077936128 deleted", "leaf 1073741824 deleted"}));
}

TEST_F(RefHolderOpsTest, Class342WithoutAChildNamesItselfByTheStoredText) {
  const u32 op = NewOp(kNew342, 164);
  const std::string stored = "a%sb%%c";
  for (u32 i = 0; i <= stored.size(); ++i) g.Write<u8>(op + 104 + i, i < stored.size() ? stored[i] : 0);
  const u32 name = env.Alloc(40);
  env.Call(kName342, op, name);
  EXPECT_EQ(Text(name), "a%sb%c");
  const u32 heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 dst = NewOp(kNew342, 164, heap_b);
  g.Write<u32>(op + 152, NewValue(4.0f, heap, op));
  g.Write<u32>(op + 12, 3);
  env.Call(AddressOf(guest::script::routine::Class342Assign), dst, op);
  // The copy keeps the stored text with both percent signs. Collapsing %% belongs to building the
  // name and must not happen to the stored form, or a copy of a copy would change its name.
  EXPECT_EQ(Text(dst + 104), stored);
  EXPECT_EQ(g.Read<u32>(dst + 12), 3u);
  EXPECT_EQ(HeapOf(g.Read<u32>(dst + 152)), heap_b);
}

// ---------------------------------------------------------------------------
// Class450

TEST_F(RefHolderOpsTest, Class450DescribesItsKindsSubKindsAndNameModes) {
  const u32 op = NewOp(kNew450, 228);
  g.Write<u32>(op + 80, 1);
  for (u32 i = 0; i < 5; ++i) g.Write<u8>(op + 136 + i, "exit"[i]);
  struct Case {
    u32 kind, sub_kind, name_mode;
    std::string expected;
  } cases[] = {
      {2, 3, 0, "[record 1]4(|A|s3|NONE)"},  // the constructor's defaults
      {4, 4, 0, "[record 1]4(F|A|s4|NONE)"},
      {5, 5, 0, "[record 1]4(|B|s5|NONE)"},
      {7, 7, 0, "[record 1]4(F|B|s7|NONE)"},
      {2, 9, 0, "[record 1]4(|A|s?|NONE)"},
      {3, 3, 0, "[record 1]1(A)"},
      {0, 3, 0, "[record 1]1(B)"},
      {2, 3, 1, "[record 1]n(exit)4(|A|s3|NONE)"},
      {4, 3, 1, "[record 1]4(F|A|s3|NONE)"},  // kinds 4 and 7 leave the name out
      {3, 3, 2, "[record 1]c(NONE)c1(A)"},
      {3, 3, 3, "[record 1]1(A)"},
  };
  for (const Case& c : cases) {
    g.Write<u32>(op + 12, c.kind);
    g.Write<u32>(op + 16, c.sub_kind);
    g.Write<u32>(op + 132, c.name_mode);
    EXPECT_EQ(Describe(kDescribe450, op), c.expected) << c.kind << " " << c.sub_kind << " " << c.name_mode;
  }
  g.Write<u32>(op + 12, 2);
  // The child at +116 becomes the fourth part of the form. The one at +176 belongs to name mode 2
  // and replaces the NONE between its opening and closing labels.
  g.Write<u32>(op + 116, NewValue(6.0f, heap, op));
  g.Write<u32>(op + 176, NewValue(7.0f, heap, op));
  g.Write<u32>(op + 132, 2);
  EXPECT_EQ(Describe(kDescribe450, op), "[record 1]c(v7)c4(|A|s3|v6)");
}

TEST_F(RefHolderOpsTest, Class450FreshVisitSizedPassCopyAndDestruction) {
  const u32 op = NewOp(kNew450, 228);
  EXPECT_EQ(g.Read<u32>(op + 12), 2u);
  EXPECT_EQ(g.Read<u32>(op + 16), 3u);
  EXPECT_EQ(g.Read<u32>(op + 20), 3u);
  EXPECT_EQ(g.Read<u32>(op + 76), 0u) << "both records' flag bytes are 0";
  EXPECT_EQ(g.Read<u32>(op + 196), 0u);
  env.Call(kVisit450, op, 0u, 0x7777u, callback, 0u, 0u);
  // The two equal lines stand for two records, the second of which lies at +184. Both take the op
  // as the place they were entered from, so the log does not tell them apart.
  EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("callback 7777 {:X}", op), fmt::format("record visited from {:X}", op),
                                                  fmt::format("record visited from {:X}", op)}));
  log.events.clear();
  Writer w;
  w.Header();
  env.Call(kSized450, op, Open(w));
  // The expected order is the op base, the kind, the sub-kind, the name at +24 by address, the
  // first record and seven child slots. Then come the name mode, the second name at +136, a
  // further word, one more child and the second record. The slots are empty and log the same
  // tagged address.
  std::vector<std::string> sized = {"op base sized", "trace 2", "trace 3", fmt::format("trace {:X}", op + 24), "record sized"};
  for (int i = 0; i < 7; ++i) sized.push_back(fmt::format("member sized {:X}", op | 1));
  for (const std::string& e : {std::string("trace 0"), fmt::format("trace {:X}", op + 136), std::string("trace 3"),
                               fmt::format("member sized {:X}", op | 1), std::string("record sized")}) {
    sized.push_back(e);
  }
  EXPECT_EQ(log.events, sized);
  const u32 heap_b = world.NewBinnedHeap(0x40000, 0, "other");
  const u32 dst = NewOp(kNew450, 228, heap_b);
  // Forty bytes without a zero among them, 0x30 to 0x57, show that the name field is copied by
  // length. The name mode 5 is copied as well, although no description uses it.
  for (u32 b = 0; b < 40; ++b) g.Write<u8>(op + 24 + b, static_cast<u8>(0x30 + b));
  g.Write<u32>(op + 124, NewValue(1.0f, heap, op));
  g.Write<u32>(op + 180, NewValue(2.0f, heap, op));
  g.Write<u32>(op + 224, NewValue(3.0f, heap, op + 184));
  g.Write<u32>(op + 132, 5);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class450Assign), dst, op), dst);
  for (u32 b = 0; b < 40; ++b) EXPECT_EQ(g.Read<u8>(dst + 24 + b), 0x30 + b);
  EXPECT_EQ(g.Read<u32>(dst + 132), 5u);
  for (const u32 at : {124u, 180u, 224u}) EXPECT_EQ(HeapOf(g.Read<u32>(dst + at)), heap_b) << at;
  log.events.clear();
  env.Call(kDestroy450, op, 1u);
  // The element at +224 lies in the slot of the record at +184, and goes first. The children at
  // +180 and +124 follow, so the destruction again works down from the highest offset.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1077936128 deleted", "leaf 1073741824 deleted",
                                                  "leaf 1065353216 deleted"}));
}

// ---------------------------------------------------------------------------
// The bit-number list

TEST_F(RefHolderOpsTest, BitNumberListsNameTheSetBitsFromOne) {
  std::string all;
  // Builds the full list "1, 2, ..., 32" with a separator before every number but the first. Bit 0
  // is number 1 and bit 31 is number 32.
  for (int n = 1; n <= 32; ++n) all += (n > 1 ? ", " : "") + std::to_string(n);
  for (const auto& [mask, expected] : std::vector<std::pair<u32, std::string>>{
           {0, "nobody"}, {0x80000000, "32"}, {0x0000000D, "1, 3, 4"}, {0xFFFFFFFF, all}}) {
    const u32 word = env.Alloc(4), text = env.Alloc(512);
    g.Write<u32>(word, mask);
    // A character already in the buffer must be gone afterwards. The list starts the text afresh,
    // unlike the part fakes, which append to what is there.
    g.Write<u8>(text, 'x');
    env.Call(kBitList, word, text);
    EXPECT_EQ(Text(text), expected) << std::hex << mask;
  }
}

// The bound list takes the title's own texts.
TEST_F(RefHolderOpsTest, TheBoundBitNumberListUsesTheTitlesTexts) {
  // These texts differ from the test's own, with + as the separator and # before each number. The
  // result "#1+#3+#4" for 0xD can therefore come from the title's addresses alone.
  env.PutTitleText(guest::core::title::kEmptyText, "");
  env.PutTitleText(guest::core::title::kNoObjectText, "none");
  env.PutTitleText(guest::script::title::kChildSeparator, "+");
  env.PutTitleText(guest::core::title::kSlotNameFormat, "#%d");
  for (const auto& [mask, expected] : std::vector<std::pair<u32, std::string>>{{0, "none"}, {0x80000000, "#32"}, {0x0000000D, "#1+#3+#4"}}) {
    const u32 word = env.Alloc(4), text = env.Alloc(512);
    g.Write<u32>(word, mask);
    env.Call(AddressOf(routine::DescribeBitMask), word, text);
    EXPECT_EQ(Text(text), expected) << std::hex << mask;
  }
}

// ---------------------------------------------------------------------------
// The slot-object forwarders

TEST_F(RefHolderOpsTest, ForwardersCallSlot42OfAClass563Only) {
  u32 slot_object = 0;
  env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Does([&](PPCContext& c, u8*) {
    // The slot object is looked up at 176 bytes past the second argument, 0x9000. The first
    // argument, 0xDEAD, takes no part in what the test checks.
    EXPECT_EQ(c.r3.u32, 0x9000u + 176);
    c.r3.u64 = slot_object;
  });
  env.FakeAt(AddressOf(guest::effects::routine::Class563DynamicCast)).Does([this](PPCContext& c, u8*) {
    c.r3.u64 = g.Read<u32>(c.r3.u32) == kClass563Vtable ? c.r3.u32 : 0;
  });
  auto& apply = env.AddFake("slot 42");
  // Forty-three entries make slot 42 the last one, and it is the single entry with a body. The
  // table is written word by word, 4 bytes apart.
  std::vector<u32> table(43, 0);
  table[42] = apply.address();
  for (u32 i = 0; i < 43; ++i) env.PutTitle<u32>(kClass563Vtable + 4 * i, table[i]);
  const u32 other = env.Alloc(16), effect = env.Alloc(16);
  g.Write<u32>(other, kValueVtable);
  g.Write<u32>(effect, kClass563Vtable);
  // Three objects are tried: none, one of another class and one that passes the cast. Six calls
  // are made but two reach slot 42, both with the effect object. The first forwarder passes 0 and
  // the second 1, each followed by a 1.
  for (const u32 object : {0u, other, effect}) {
    slot_object = object;
    env.Call(AddressOf(guest::script::routine::TimedActionSlotA), 0xDEADu, 0x9000u);
    env.Call(AddressOf(guest::script::routine::TimedActionSlotB), 0xDEADu, 0x9000u);
  }
  ASSERT_EQ(apply.calls().size(), 2u);
  EXPECT_EQ(apply.calls()[0].r[0], effect);
  EXPECT_EQ(apply.calls()[0].r[1], 0u);
  EXPECT_EQ(apply.calls()[0].r[2], 1u);
  EXPECT_EQ(apply.calls()[1].r[1], 1u);
  EXPECT_EQ(apply.calls()[1].r[2], 1u);
}


// ---------------------------------------------------------------------------
// Class354: the value base's load reads one word (0: refused), the reference
// two, the extra object of version 3 one.

TEST_F(RefHolderOpsTest, Class354VersionThreeDropsItsExtraObjectAndWordAndOthersAreSkipped) {
  env.FakeAt(AddressOf(guest::render::routine::Class38Load)).Does([this](PPCContext& c, u8*) {
    const u32 word = env.Alloc(4);
    g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), word);
    log.events.push_back(fmt::format("base {:X}", g.Read<u32>(word)));
    // The base part's result follows its word, which lets a case refuse the load from inside the
    // chunk and not by its version number.
    c.r3.u64 = g.Read<u32>(word) != 0 ? 1 : 0;
  });
  FakeObjectRefReads();
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectFromHeap)).Does([this](PPCContext& c, u8*) {
    const u32 reader = c.r3.u32, into = c.r4.u32, word = env.Alloc(4);
    g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
    log.events.push_back(fmt::format("extra {:X} into {}", g.Read<u32>(word), into == heap ? "the heap" : "another"));
  });
  struct Case {
    u32 version;
    u32 base;  // the base part's word: 0 refuses it
    u32 loaded;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {3, 1, 1, {"base 1", "extra 33 into the heap"}},
      {4, 1, 1, {"base 1"}},
      {2, 1, 0, {}},
      {5, 1, 0, {}},
      {4, 0, 0, {"base 0"}},
  };
  Writer w;
  w.Header();
  for (const Case& k : cases) {
    const size_t c = w.Begin(k.version);
    w.Word(k.base);
    w.Word(0x31);  // the reference
    w.Word(0x32);  // the word after it
    if (k.version == 3) {
      w.Word(0x33);  // the extra object
      w.Word(0x34);  // the dropped word
    }
    w.End(c);
  }
  w.Word(0x7E57);
  const u32 handle = Open(w);
  for (const Case& k : cases) {
    log.events.clear();
    const u32 object = Block(128);
    // Two marks in the fields tell a value left alone from a cleared one. After a refusal both
    // must still be there; after a load they are 0x31 and 0x32.
    g.Write<u32>(object + 120, 0xAAAA);
    g.Write<u32>(object + 124, 0xBBBB);
    EXPECT_EQ(env.Call<u32>(kLoad354, object, handle, heap) & 0xFF, k.loaded) << "version " << k.version;
    EXPECT_EQ(log.events, k.events) << "version " << k.version;
    EXPECT_EQ(g.Read<u32>(object + 120), k.loaded ? 0x31u : 0xAAAAu) << "version " << k.version;
    EXPECT_EQ(g.Read<u32>(object + 124), k.loaded ? 0x32u : 0xBBBBu) << "version " << k.version;
  }
  // The last case is the one whose base part refused in the middle of its chunk. Reading the end
  // word here shows that the rest of that chunk was stepped over too.
  EXPECT_EQ(NextWord(handle), 0x7E57u);
}

// The base's destructor body runs after the class's own table: the base's
// table, the block set at +112 released, then the managed-object part.
TEST_F(RefHolderOpsTest, Class354DestructionRunsTheBaseBodyAndFreesOnlyWithFlagBit0) {
  env.FakeAt(AddressOf(guest::platform::routine::ReleaseOwnedBlockSet)).Does([this](PPCContext& c, u8*) {
    // The log records the table held by the object at the time of the call. In both steps it must
    // already be the base's table, which shows that the class's own one had been replaced before
    // the release began.
    log.events.push_back(fmt::format("block set of {:X} released, vtable {:X}", c.r3.u32, g.Read<u32>(c.r3.u32)));
  });
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("base of {:X} destroyed, vtable {:X}", c.r3.u32, g.Read<u32>(c.r3.u32)));
  });
  for (const u32 flags : {0u, 1u}) {
    log.events.clear();
    const u32 object = Block(128);
    const u32 before = InUse(heap);
    EXPECT_EQ(env.Call<u32>(kDestroy354, object, flags), object);
    const u32 base = guest::core::title::kClass42Vtable;
    EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("block set of {:X} released, vtable {:X}", object, base),
                                                    fmt::format("base of {:X} destroyed, vtable {:X}", object, base)}));
    EXPECT_EQ(InUse(heap), before - flags) << "flags " << flags;
  }
  // The class's own table is in place when the base's body starts.
  u32 table_at_base = 0;
  // The base body is replaced only now, after the loop has run the real one. The fake captures the
  // table on entry, which the real body would have overwritten before its first logged step.
  env.FakeAt(AddressOf(guest::input::routine::Class42DestroyBody)).Does([&](PPCContext& c, u8*) {
    table_at_base = g.Read<u32>(c.r3.u32);
  });
  env.Call<u32>(kDestroy354, Block(128), 0u);
  EXPECT_EQ(table_at_base, 0x82007C38u);
}

// ---------------------------------------------------------------------------
// Class194: the array form reads a count and that many value floats.

TEST_F(RefHolderOpsTest, Class194IsCreatedWithFourEmptyEntriesAndItsLoadEndsWithExactlyFour) {
  const u32 fresh = env.Call<u32>(kCreate194, heap, 0x5555u);
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(HeapOf(fresh), heap);
  // The words run from +0 to +20 and end with the empty child slot. The array follows with its
  // data pointer at +24 and its owner at +28, then the owning slot at +32 and the flag byte at
  // +36.
  const std::vector<u32> expected = {kClass194Vtable, 0x5555, 0, 0, 0, fresh | 1};
  for (u32 i = 0; i < expected.size(); ++i) EXPECT_EQ(g.Read<u32>(fresh + 4 * i), expected[i]) << "+" << 4 * i;
  EXPECT_EQ(g.Read<u32>(fresh + 28), fresh);
  EXPECT_EQ(g.Read<u32>(fresh + 32), fresh | 1);
  EXPECT_EQ(g.Read<u8>(fresh + 36), 0u);
  const u32 fresh_data = g.Read<u32>(fresh + 24);
  ASSERT_NE(fresh_data, 0u);
  // The array's entry count is stored in the word just before its data. Its empty entries are
  // plain zeros, unlike the child slot and the owning slot, which hold the tagged owner address
  // when empty.
  EXPECT_EQ(g.Read<u32>(fresh_data - 4), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(fresh_data + 4 * i), 0u);
  // A heap whose arena gives nothing: no object, and the constructor is not
  // asked to build one at 0.
  {
    auto& construct = env.FakeAt(AddressOf(guest::script::elements::routine::Class194Construct), "construct");
    // Builds just enough of a heap for one allocation: the arena pointer at +40, the arena's table
    // in its first word, and at +16 of that table an allocation routine that returns 0.
    const u32 empty_heap = env.Alloc(64), arena = env.Alloc(8), table = env.Alloc(32);
    g.Write<u32>(empty_heap + 40, arena);
    g.Write<u32>(arena, table);
    g.Write<u32>(table + 16, env.AddFake("no memory").Returns(0).address());
    EXPECT_EQ(env.Call<u32>(kCreate194, empty_heap, 0x5555u), 0u);
    EXPECT_TRUE(construct.calls().empty());
    // The linked constructor has to be put back, because the load cases below create real ops
    // through the same address.
    env.RestoreLinked(AddressOf(guest::script::elements::routine::Class194Construct));
  }

  FakeObjectRefReads();
  env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([this](PPCContext& c, u8*) {
    const u32 array = c.r3.u32, reader = c.r4.u32, word = env.Alloc(4);
    g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
    const u32 count = g.Read<u32>(word);
    // The resize is the real routine, so the data pointer is read again from the array for each
    // store and not kept from before it. The elements are owned by the array, as the trimming
    // below has to delete them.
    g.Call(guest::core::routine::ResizeOwnedPtrArray, array, count);
    for (u32 i = 0; i < count; ++i) {
      g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      g.Write<u32>(g.Read<u32>(array) + 4 * i, NewValue(std::bit_cast<float>(g.Read<u32>(word)), heap, array));
    }
  });
  env.FakeAt(AddressOf(guest::core::routine::InstantiateOwnedRef)).Does([this](PPCContext& c, u8*) {
    const u32 word = env.Alloc(4);
    g.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
    log.events.push_back(fmt::format("owned ref {:X}", g.Read<u32>(word)));
  });
  Writer w;
  w.Header();
  for (const u32 count : {6u, 2u, 0u}) {
    // The empty count is used for the refused case, which gets version 3; the other two are
    // version 4.
    const size_t c = w.Begin(count == 0 ? 3 : 4);
    w.Word(0x41);             // the handle
    w.Word(0x42);             // the word after it
    w.Word(Bits(2.5f));       // the child's member chunk
    w.Word(count);
    for (u32 i = 0; i < count; ++i) w.Word(Bits(1.0f + static_cast<float>(i)));
    w.Word(0x43);             // the owning slot's record
    w.Byte(1);
    w.End(c);
  }
  w.Word(0x7E57);
  const u32 handle = Open(w);
  struct Case {
    u32 loaded;
    std::vector<float> entries;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {1, {1, 2, 3, 4}, {"owned ref 43", "leaf 1084227584 deleted", "leaf 1086324736 deleted"}},
      {1, {1, 2, 0, 0}, {"owned ref 43"}},
      {0, {0, 0, 0, 0}, {}},  // version 3: refused
  };
  for (const Case& k : cases) {
    log.events.clear();
    const u32 op = env.Call<u32>(kCreate194, heap, 0x5555u);
    EXPECT_EQ(env.Call<u32>(kLoad194, op, handle, heap) & 0xFF, k.loaded);
    EXPECT_EQ(log.events, k.events);
    const u32 data = g.Read<u32>(op + 24);
    ASSERT_EQ(g.Read<u32>(data - 4), 4u) << "the array ends with four entries";
    for (u32 i = 0; i < 4; ++i) {
      const u32 entry = g.Read<u32>(data + 4 * i);
      // An empty entry is compared as 0.0. That is unambiguous because the stored values start at
      // 1.0.
      EXPECT_EQ(entry == 0 ? 0.0f : g.Read<float>(entry + testing::kLeafValue), k.entries[i]) << "entry " << i;
    }
    EXPECT_EQ(g.Read<u32>(op + 12), k.loaded ? 0x41u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 16), k.loaded ? 0x42u : 0u);
    EXPECT_EQ(g.Read<u8>(op + 36), k.loaded ? 1u : 0u);
  }
  EXPECT_EQ(NextWord(handle), 0x7E57u);
}

TEST_F(RefHolderOpsTest, Class194DescribesItsHandleFlagChildAndFirstEntry) {
  const u32 op = env.Call<u32>(kCreate194, heap, 0x5555u);
  // The handle of a fresh op names nothing and gives the fallback text, and the unset flag leaves
  // its part empty. With no child and no first entry the text then closes with END.
  EXPECT_EQ(Describe(kDescribe194, op), "A(stale|)END");
  g.Write<u8>(op + 36, 1);
  g.Write<u32>(op + 20, NewValue(2.5f, heap, op));
  g.Write<u32>(g.Read<u32>(op + 24), NewValue(1.0f, heap, op));
  EXPECT_EQ(Describe(kDescribe194, op), "A(stale|on)withv2.5, ");
}

TEST_F(RefHolderOpsTest, Class194SizedLoadAndDestruction) {
  const u32 op = env.Call<u32>(kCreate194, heap, 0x5555u);
  g.Write<u32>(op + 16, 0x42);
  g.Write<u8>(op + 36, 1);
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([this](PPCContext&, u8*) {
    log.events.push_back("handle");
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does([this](PPCContext&, u8*) {
    log.events.push_back("array");
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("object {:X}", c.r4.u32));
  });
  Writer w;
  w.Header();
  w.Word(0x7E57);
  const u32 handle = Open(w);
  // The handle, the word at +16, the child, the array, the owning slot and the flag byte are
  // passed in this order. An empty owning slot is handed on as object 0 and not as its tagged
  // address, so the routine behind it does not receive an odd pointer.
  env.Call(kSized194, op, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"op base sized", "handle", "trace 42", fmt::format("member sized {:X}", op | 1),
                                                  "array", "object 0", "trace 1"}));
  // An owned element in the owning slot serialises itself.
  const u32 owned = NewValue(4.0f, heap, op);
  g.Write<u32>(op + 32, owned);
  log.events.clear();
  env.Call(kSized194, op, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"op base sized", "handle", "trace 42", fmt::format("member sized {:X}", op | 1),
                                                  "array", fmt::format("object {:X}", owned), "trace 1"}));
  // The slot is set back to its empty form, which takes the element out of the op again. The
  // destruction cases below use newly created ops.
  g.Write<u32>(op + 32, op | 1);
  for (const u32 flags : {0u, 1u}) {
    log.events.clear();
    const u32 doomed = env.Call<u32>(kCreate194, heap, 0x5555u);
    g.Write<u32>(doomed + 20, NewValue(2.5f, heap, doomed));
    // The element goes into the second entry, so the destruction has to walk the array and not
    // just look at its start. The array's 1.0 is deleted before the child's 2.5, matching their
    // offsets of +24 and +20 in reverse.
    g.Write<u32>(g.Read<u32>(doomed + 24) + 4, NewValue(1.0f, heap, doomed));
    const u32 before = InUse(heap);
    EXPECT_EQ(env.Call<u32>(kDestroy194, doomed, flags), doomed);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1065353216 deleted", "leaf 1075838976 deleted"}));
    EXPECT_EQ(InUse(heap), before - 3 - flags) << "flags " << flags << ": both leaves and the array block";
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
