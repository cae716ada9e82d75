// Node classes whose own data are at most two plain words: the creators the
// class table gives beside the shared ones, the sized and versioned loads,
// the second class's index clamp and two describers. None has an address of
// its own.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/core/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace cls = ::corvale::guest::classes;
namespace mem = ::corvale::guest::members;
using cls::FieldKind;
using cls::LoadField;
using cls::LoadTableRow;

// Creates and loads small script nodes from tables instead of hand-written code. A member table
// goes to mem::Create, and a level row goes to cls::LoadByTable for the versioned load or to
// cls::LoadSizedByTable for the sized one. A row names the base routines, the version range and
// the fields, so a layout change has to reach both the member table and the row of a class.
// Class159 ends its field list with a clamp step, and the two describers share DescribeByCode,
// which chooses its text by the word at +8.
constexpr u32 kNodeBLoad = AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase);
constexpr u32 kNodeBSized = AddressOf(guest::render::routine::LoadSizedScriptNodeBase);
constexpr u32 kNodeLoad = AddressOf(guest::render::routine::LoadVersion1Chunk);
constexpr u32 kNodeSized = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase);

// The init value is the word's start in a created node: Word(8, 1) in kClass159Table starts that
// node in mode 1.
constexpr mem::Member Word(u32 offset, u32 init = 0) { return {offset, mem::Kind::kU32, 0, init}; }

// Fits the clamp to the step signature of LoadField. The four unnamed arguments are not needed,
// since the clamp works from the object alone.
void ClampAfterLoad(Guest& g, u32 object, u32, u32, u32, u32) { Class159ClampIndex(g, object); }

constexpr LoadField kTwoWords[] = {{.offset = 8}, {.offset = 12}};
constexpr LoadField kOneWord[] = {{.offset = 8}};
// The second field is a bool because Class400Evaluate reads +12 as one byte.
constexpr LoadField kWordAndBool[] = {{.offset = 8}, {.offset = 12, .kind = FieldKind::kBool}};
// The step stands last because the clamp reads the mode at +8 and rewrites the index at +12.
// Placed earlier, it would work on old values and the loaded index would then replace its result.
constexpr LoadField kClass159Fields[] = {{.offset = 8}, {.offset = 12}, {.kind = FieldKind::kStep, .step = ClampAfterLoad}};

// No field list: this class and Class207 add nothing to what their base loads.
constexpr LoadTableRow kClass202Level{.version = 2, .first = 2, .last = 2, .base_load = kNodeBLoad, .base_sized = kNodeBSized};
constexpr LoadTableRow kClass207Level{.version = 3, .first = 3, .last = 3, .base_load = kNodeLoad, .base_sized = kNodeSized};
// Rows without version, first and last rely on the defaults of LoadTableRow. The two base routines
// in a row have to belong to the same base, here the kNodeB pair.
constexpr LoadTableRow kClass159Level{.base_load = kNodeBLoad, .base_sized = kNodeBSized, .fields = kClass159Fields};
constexpr LoadTableRow kClass510Level{.base_load = kNodeBLoad, .base_sized = kNodeBSized, .fields = kOneWord};
constexpr LoadTableRow kClass525Level{.base_load = kNodeLoad, .base_sized = kNodeSized, .fields = kTwoWords};
constexpr LoadTableRow kClass484Level{.base_load = kNodeBLoad, .base_sized = kNodeBSized, .fields = kOneWord};
// This row and the next two name no sized base, because they are passed to LoadByTable alone. Fill
// in base_sized before using one for a sized load.
constexpr LoadTableRow kClass400Level{.version = 2, .first = 2, .last = 2, .base_load = kNodeLoad, .fields = kWordAndBool};
constexpr LoadTableRow kClass449Level{.version = 2, .first = 2, .last = 2, .base_load = kNodeLoad, .fields = kTwoWords};
constexpr LoadTableRow kClass526Level{.base_load = kNodeLoad, .fields = kTwoWords};

// The describers' title texts.
constexpr u32 kClass525Text = guest::script::title::kCodedNodeAText;
constexpr u32 kClass526Text = guest::script::title::kCodedNodeBText;
constexpr u32 kSecondText = guest::core::title::kLanguageUnknownText;
constexpr u32 kCodeFormat = guest::script::title::kNodeCodeFormat;

// The first text, the second, then the format over the second text unless
// the code is 4 or lies in first..last.
void DescribeByCode(Guest& g, u32 object, u32 text, u32 first_text, u32 first, u32 last) {
  describe::AppendText(g, text, first_text);
  describe::AppendText(g, text, kSecondText);
  const u32 code = g.Read<u32>(object + 8);
  // The code is unsigned, so 0xFFFFFFFF counts as past last and gets the format. With the range
  // 6..8, codes 4 and 7 stop after the two texts, while 5 and 9 add the format.
  if (code != 4 && (code < first || code > last)) describe::AppendFormat(g, text, kCodeFormat, kSecondText);
}

}  // namespace

// The size equals the 8-byte head, so there are no members to start.
GUEST_MEMBER_TABLE(kClass207Table, {.size = 8, .vtable = 0x82009930, .head = 8});
GUEST_MEMBER_TABLE(kClass159Table, {.size = 16, .vtable = 0x82009A48, .head = 8, .members = {{Word(8, 1), Word(12)}}});
GUEST_MEMBER_TABLE(kClass510Table, {.size = 12, .vtable = 0x82009AE0, .head = 8, .members = {{Word(8)}}});
// Here the second word starts at 1, where Class159 starts its first word at 1.
GUEST_MEMBER_TABLE(kClass526Table, {.size = 16, .vtable = 0x82009F78, .head = 8, .members = {{Word(8), Word(12, 1)}}});

u32 Class207Create(Guest& g, u32 heap, u32 owner) { return mem::Create<kClass207Table>(g, heap, owner); }
u32 Class159Create(Guest& g, u32 heap, u32 owner) { return mem::Create<kClass159Table>(g, heap, owner); }
u32 Class510Create(Guest& g, u32 heap, u32 owner) { return mem::Create<kClass510Table>(g, heap, owner); }
u32 Class526Create(Guest& g, u32 heap, u32 owner) { return mem::Create<kClass526Table>(g, heap, owner); }

u32 Class202LoadVersioned(Guest& g, u32 o, u32 handle, u32 context) { return cls::LoadByTable(g, kClass202Level, o, handle, context); }
u32 Class207LoadVersioned(Guest& g, u32 o, u32 handle, u32 context) { return cls::LoadByTable(g, kClass207Level, o, handle, context); }
u32 Class159LoadVersioned(Guest& g, u32 o, u32 handle, u32 context) { return cls::LoadByTable(g, kClass159Level, o, handle, context); }
u32 Class484LoadVersioned(Guest& g, u32 o, u32 handle, u32 context) { return cls::LoadByTable(g, kClass484Level, o, handle, context); }
u32 Class400LoadVersioned(Guest& g, u32 o, u32 handle, u32 context) { return cls::LoadByTable(g, kClass400Level, o, handle, context); }
u32 Class449LoadVersioned(Guest& g, u32 o, u32 handle, u32 context) { return cls::LoadByTable(g, kClass449Level, o, handle, context); }
u32 Class526LoadVersioned(Guest& g, u32 o, u32 handle, u32 context) { return cls::LoadByTable(g, kClass526Level, o, handle, context); }

void Class202LoadSized(Guest& g, u32 o, u32 handle) { cls::LoadSizedByTable(g, kClass202Level, o, handle); }
void Class207LoadSized(Guest& g, u32 o, u32 handle) { cls::LoadSizedByTable(g, kClass207Level, o, handle); }
void Class159LoadSized(Guest& g, u32 o, u32 handle) { cls::LoadSizedByTable(g, kClass159Level, o, handle); }
void Class510LoadSized(Guest& g, u32 o, u32 handle) { cls::LoadSizedByTable(g, kClass510Level, o, handle); }
void Class525LoadSized(Guest& g, u32 o, u32 handle) { cls::LoadSizedByTable(g, kClass525Level, o, handle); }

// Mode 0 keeps the index in 0..2 and mode 1 in 0..3: at or below 0 it becomes
// 0, past the top it becomes the top + 1. Other modes leave it alone.
void Class159ClampIndex(Guest& g, u32 object) {
  // Read unsigned, so a negative mode is above 1 and leaves the index alone.
  const u32 mode = g.Read<u32>(object + 8);
  if (mode > 1) return;
  const s32 top = mode == 0 ? 2 : 3;
  // Signed, so a stored 0xFFFFFFFF is -1 and becomes 0 instead of passing the top.
  const s32 index = static_cast<s32>(g.Read<u32>(object + 12));
  // In mode 0 an index of 7 becomes 3, and a second pass leaves that 3 as it is.
  const s32 clamped = index <= 0 ? 0 : index > top ? top + 1 : index;
  g.Write<u32>(object + 12, static_cast<u32>(clamped));
}

void Class525Describe(Guest& g, u32 object, u32 text) { DescribeByCode(g, object, text, kClass525Text, 6, 8); }
// The wider range matters for codes 9 to 16: Class525 adds the format for them and this class does
// not.
void Class526Describe(Guest& g, u32 object, u32 text) { DescribeByCode(g, object, text, kClass526Text, 6, 16); }

}  // namespace corvale::guest::script::nodes
