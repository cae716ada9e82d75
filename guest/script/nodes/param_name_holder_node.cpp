// Class364 (ScriptNode child, 172 bytes): a parameter, a name and a holder,
// two words, three elements and two flags.
//   +8   RefParam
//   +52  name
//   +92  RefHolder
//   +148, +152 words
//   +156, +160, +164 elements (+164 is loaded, copied and released but
//        never visited)
//   +168, +169 flags (since version 5; +168 chooses the describe's text)
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
using mem::Sized;

inline constexpr u32 kSlotDescribe = 14;
// Offsets from the start of the node. The name takes the 40 bytes from +52 up to the holder at
// +92, which includes its two 16-bit fields at +88 and +90.
constexpr u32 kParam = 8, kName = 52, kHolder = 92, kWordA = 148, kWordB = 152;
constexpr u32 kElementA = 156, kElementB = 160, kElementC = 164, kFlagA = 168, kFlagB = 169;

// The one layout behind the sized pass, the visit, the destructor and the assignment below.
// Construct and Load are written out by hand, so a changed member has to be changed there as well.
GUEST_MEMBER_TABLE(kClass364Table, {.size = 172, .vtable = title::kClass364Vtable, .head = kNodeHead,
                                    .members = {{NodeRefParam(kParam), NodeObjectName(kName), NodeRefHolder(kHolder),
                                                 NodeWord(kWordA), NodeWord(kWordB), NodeElement(kElementA),
                                                 NodeElement(kElementB), NodeElement(kElementC), NodeByte(kFlagA),
                                                 NodeByte(kFlagB)}}});

u32 Class364Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, title::kClass364Vtable);
  g.Write<u32>(object + 4, owner);
  BuildNodeRefParam(g, object + kParam, object);
  // An empty name is a zero first byte and two zero 16-bit fields; the bytes between them are left
  // as they were.
  g.Write<u8>(object + kName, 0);
  g.Write<u16>(object + kName + 36, 0);
  g.Write<u16>(object + kName + 38, 0);
  g.CallAt(AddressOf(guest::script::routine::RefHolderConstruct), object + kHolder, object);
  g.Write<u32>(object + kWordA, 0);
  g.Write<u32>(object + kWordB, 0);
  // An unset element slot holds the node's own address with the tag, not zero, so comparing a slot
  // with zero does not tell whether an element is there.
  for (const u32 at : {kElementA, kElementB, kElementC}) g.Write<u32>(object + at, object | mem::kUnsetTag);
  g.Write<u8>(object + kFlagA, 0);
  g.Write<u8>(object + kFlagB, 0);
  return object;
}
GUEST_FUNCTION(0x821FB408, Class364Construct);

void Class364Describe(Guest& g, u32 object, u32 t) {
  // The parameter at +8 carries its own virtual table and writes its text first. The text chosen
  // by the flag and the closing follow; the name, the holder and the elements do not appear.
  g.CallVirtual(object + kParam, kSlotDescribe, t);
  text::AppendFormat(g, t, g.Read<u8>(object + kFlagA) != 0 ? title::kClass364FlagSetText : title::kClass364FlagClearText);
  text::AppendFormat(g, t, title::kClass364ClosingFormat, guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x821FB4E0, Class364Describe);

// The steps run in the same member order as Class364Load reads, flags last.
GUEST_MEMBER_SIZED_PASS(0x821FB568, kClass364Table,
                        {.version = 5, .base = NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{kParam, Sized::kRecord}, {kName, Sized::kNameTrace}, {kHolder, Sized::kRecord},
                                    {kWordA, Sized::kTrace}, {kWordB, Sized::kTrace}, {kElementA, Sized::kMember},
                                    {kElementB, Sized::kMember}, {kElementC, Sized::kMember}, {kFlagA, Sized::kTrace},
                                    {kFlagB, Sized::kTrace}}}});

// Versions 4 and 5; version 4 stored no flags (they keep their values).
u32 Class364Load(Guest& g, u32 object, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, object, stream, NodeLoadFrame(NodeParent::kScriptNode, 5, 4, 5), heap);
  // A refused chunk leaves the members as they were, but Close still runs and gives the result.
  if (load.accepted()) {
    load.SubObject(kParam);
    load.Name(kName);
    load.SubObject(kHolder);
    for (const u32 at : {kWordA, kWordB}) g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), object + at, 4u);
    for (const u32 at : {kElementA, kElementB, kElementC}) load.MemberChunk(at);
    // On a freshly constructed node, a version 4 chunk therefore leaves both flags at 0, and the
    // describe uses the flag-clear text.
    if (load.version() == 5) {
      load.Bool(kFlagA);
      load.Bool(kFlagB);
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FB650, Class364Load);

// The order given is the order of the visit. The name and the two words are absent along with the
// third element.
GUEST_MEMBER_VISIT(0x821FB9F8, kClass364Table, {.order = {{kParam, kHolder, kElementA, kElementB}}});

GUEST_MEMBER_DESTRUCTOR(0x821FBC80, kClass364Table, {});

GUEST_MEMBER_ASSIGN(0x821FBCE0, kClass364Table, {});

GUEST_FUNCTION(0x821FBDA8, DeleteThroughBody<guest::script::routine::Class364DestroyBody>);  // Class364::Delete

}  // namespace

}  // namespace corvale::guest::script::nodes
