// Copy-froms of the small value classes and the unary element classes, the
// assignments they call, Class234's creator, loads and destructor, the list
// holder's deleting destructor, ClassA28D1B71's, Class243's and Class111's
// creators and Class116's construction, destruction and type words.
#include "guest/script/model/value_class_copies.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/managed/member_steps.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/routines.h"
#include "guest/script/model/title_data.h"
#include "guest/script/nodes/operand_nodes.h"
#include "guest/script/routines.h"
#include "guest/script/model/deleting_destructor.h"

namespace corvale::guest::script {

namespace {

namespace kit = ::corvale::guest::classes;
using kit::CopyByte;
using kit::CopyCall;
using kit::CopyHost;
using kit::CopyStep;
using kit::CopyWord;
using kit::CopyWords;

constexpr u32 kManagedObjectCopy = AddressOf(guest::core::routine::ManagedObjectCopyFrom);
constexpr u32 kCloneArray = AddressOf(guest::core::routine::CloneOwnedPtrArray);
constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);

template <const auto& Steps>
void Assign(Guest& g, u32 destination, u32 source) {
  kit::RunCopySteps(g, Steps, destination, source);
}

// The 40-byte object name at +8 moves as ten words (the same bits).
constexpr CopyStep kClass284Members[] = {CopyCall(kManagedObjectCopy), CopyCall(kCloneArray, 88), CopyByte(96)};
constexpr CopyStep kNameAndOwnedArrayMembers[] = {CopyWords(8, 10), CopyCall(kCloneArray, 48)};

}  // namespace

void Class284Assign(Guest& g, u32 destination, u32 source) { Assign<kClass284Members>(g, destination, source); }
void CopyNameAndOwnedArray(Guest& g, u32 destination, u32 source) {
  Assign<kNameAndOwnedArrayMembers>(g, destination, source);
}

// Each copy-from: the class's type-tested cast over its getter, then the
// members.
#define SCRIPT_VALUE_COPY_FROM(name, getter, ...)                                                    \
  u32 name(Guest& g, u32 object, u32 other) {                                                       \
    static constexpr kit::CopyRow kRow{.steps = __VA_ARGS__,                                        \
                                       .host_cast = &kit::DynamicCast<AddressOf(getter)>};           \
    kit::CastAndCopy(g, kRow, object, other);                                                       \
    return object;                                                                                  \
  }

namespace r = guest::script::routine;

SCRIPT_VALUE_COPY_FROM(Class284CopyFrom, r::Class284GetType, {CopyHost(&Class284Assign)})
SCRIPT_VALUE_COPY_FROM(Class278CopyFrom, r::Class278GetType, {CopyCall(AddressOf(guest::script::elements::routine::Class278Assign))})
// ClassA28D1B71's member copy is the timeline's own copy.
SCRIPT_VALUE_COPY_FROM(ClassA28D1B71CopyFrom, r::ClassA28D1B71GetType, {CopyCall(AddressOf(guest::script::elements::routine::TimelineCopyFrom))})
SCRIPT_VALUE_COPY_FROM(ClassAC34E4D9CopyFrom, r::ClassAC34E4D9GetType, {CopyWords(8, 4)})
SCRIPT_VALUE_COPY_FROM(ClassAD48A8B4CopyFrom, r::ClassAD48A8B4GetType, {CopyWords(8, 3)})  // +16 a float, bit for bit
SCRIPT_VALUE_COPY_FROM(Class422CD051CopyFrom, r::Class422CD051GetType, {CopyWords(8, 3)})
// ClassB1D5EE4C and Class1DD1E51D are the keyed source set and host.
SCRIPT_VALUE_COPY_FROM(ClassB1D5EE4CCopyFrom, r::ClassB1D5EE4CGetType, {CopyCall(AddressOf(guest::script::elements::routine::KeyedSourceSetAssign))})
SCRIPT_VALUE_COPY_FROM(Class1DD1E51DCopyFrom, r::Class1DD1E51DGetType, {CopyCall(AddressOf(guest::script::elements::routine::KeyedSourceHostAssign))})
SCRIPT_VALUE_COPY_FROM(Class276CopyFrom, r::Class276GetType, {CopyHost(&CopyNameAndOwnedArray)})

SCRIPT_VALUE_COPY_FROM(Class248CopyFrom, r::Class248GetType, {CopyCall(kOwnedPtrAssign, 8), CopyWord(12)})
// Its copy is described as a shared record copy of three owned pointers with
// no address of its own; those members are exactly Class293's, so it is
// taken to be the class's member copy.
SCRIPT_VALUE_COPY_FROM(Class293CopyFrom, r::Class293GetType, {CopyCall(AddressOf(guest::script::elements::routine::Class293Assign))})
SCRIPT_VALUE_COPY_FROM(Class296CopyFrom, r::Class296GetType, {CopyCall(kOwnedPtrAssign, 8), CopyWord(12)})
SCRIPT_VALUE_COPY_FROM(Class388CopyFrom, r::Class388GetType, {CopyCall(AddressOf(r::CopyRecordWithOwnedPtrB))})
SCRIPT_VALUE_COPY_FROM(Class396CopyFrom, r::Class396GetType, {CopyCall(kOwnedPtrAssign, 8), CopyWord(12)})
SCRIPT_VALUE_COPY_FROM(Class425CopyFrom, r::Class425GetType, {CopyCall(kOwnedPtrAssign, 8)})
SCRIPT_VALUE_COPY_FROM(Class452CopyFrom, r::Class452GetType, {CopyCall(kOwnedPtrAssign, 8), CopyWord(12)})
SCRIPT_VALUE_COPY_FROM(Class503CopyFrom, r::Class503GetType, {CopyCall(kOwnedPtrAssign, 8), CopyWord(12)})

#undef SCRIPT_VALUE_COPY_FROM

namespace {
constexpr u32 kClass234Size = 32, kChild = 8, kFirstArray = 16, kSecondArray = 24;
Ptr<core::OwnedPtrArray> ArrayAt(u32 object, u32 offset) { return Ptr<core::OwnedPtrArray>(object + offset); }
}  // namespace

// The owner, the child and its word 0, both arrays empty and owned by the
// object, then the class's table.
void Class234Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + kChild, 0);
  g.Write<u32>(object + kChild + 4, 0);
  for (const u32 at : {kFirstArray, kSecondArray}) {
    g.Write<u32>(object + at, 0);
    g.Write<u32>(object + at + 4, object);
  }
  g.Write<u32>(object, model::title::kClass234Vtable);
}

u32 Class234Create(Guest& g, u32 heap, u32 owner) {
  if (!kit::MakesObjects(model::title::kClass234Vtable, "Class234")) return 0;
  const u32 object = kit::AllocateInHeap(g, heap, kClass234Size, 4);
  if (object != 0) Class234Construct(g, object, owner);
  return object;
}

// A stop before the last step leaves the fields loaded so far in place.
u32 Class234Load(Guest& g, u32 object, u32 stream, u32) {
  Chunk chunk(g, stream, 1);
  if (chunk.version() != 1 || !Ok(g.Call(guest::objects::routine::RootObjectLoad, object, stream))) {
    return chunk.Refuse();
  }
  // The reader goes first: the routine takes (reader, member).
  g.Call(guest::script::routine::ReadObjectRefAndU32, chunk.reader(), object + kChild);
  for (const u32 at : {kFirstArray, kSecondArray}) {
    g.Call(guest::core::routine::LoadOwnedPtrArray, ArrayAt(object, at), chunk.reader());
  }
  return chunk.Accept();
}

void Class234LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadEmptySizedChunk, object, block.reader());
  g.Call(guest::core::routine::SerializeHandleTarget, object + kChild, block.reader());
  block.Trace(g.Read<u32>(object + kChild + 4));
  for (const u32 at : {kFirstArray, kSecondArray}) {
    g.Call(guest::core::routine::LoadPolymorphicArray, object + at, block.reader());
  }
  block.Close();
}

// The child at +8 is not released here.
namespace {
constexpr ReleaseSteps kClass234Members{{{Release::kOwnedArray, kSecondArray}, {Release::kOwnedArray, kFirstArray}}};
}  // namespace
u32 Class234Delete(Guest& g, u32 object, u32 flags) { return DeleteReleasing<kClass234Members>(g, object, flags); }

namespace {
constexpr kit::DestructorRow kListHolderDelete{.destructor = AddressOf(guest::script::routine::ListHolderDestroy),
                                               .free = AddressOf(guest::objects::routine::ObjectFree)};
}  // namespace

u32 ListHolderDelete(Guest& g, u32 holder, u32 flags) { return kit::DeletingDestructor<kListHolderDelete>(g, holder, flags); }

// Class243 (20 bytes): +8 and +12 zero, +16 one.
namespace {
using ::corvale::guest::members::Kind;
constexpr ::corvale::guest::members::Member Word(u32 offset, u32 init = 0) { return {offset, Kind::kU32, 0, init}; }
}  // namespace
GUEST_MEMBER_TABLE(kClass243Table, {.size = 20, .vtable = 0x8200C26C, .head = 8, .members = {{Word(8), Word(12), Word(16, 1)}}});
u32 Class243Create(Guest& g, u32 heap, u32 owner) {
  return ::corvale::guest::members::Create<kClass243Table>(g, heap, owner);
}
GUEST_FUNCTION(0x821BC7B8, Class243Create);

constexpr kit::CreatorRow kClassA28D1B71Creator{.size = 108, .constructor = AddressOf(guest::script::elements::routine::TimelineConstruct)};

u32 ClassA28D1B71Create(Guest& g, u32 heap, u32 owner) { return kit::Create<kClassA28D1B71Creator>(g, heap, owner); }

// Class111 (20 bytes) is built by its constructor: owner, +8 0, the operand
// array +12 resized to two empty entries, +16 the object's own address.
u32 Class111Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = kit::AllocateInHeap(g, heap, 20, 4);
  if (object != 0) nodes::Class111Construct(g, object, owner);
  return object;
}

namespace {
constexpr u32 kClass116Size = 116, kClass116List = 88;
}  // namespace

u32 Class116Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, model::title::kClass116Vtable);
  managed::ConstructListHolder28(g, object + kClass116List, object, 0);
  return object;
}

u32 Class116Create(Guest& g, u32 heap, u32 owner) {
  if (!kit::MakesObjects(model::title::kClass116Vtable, "Class116")) return 0;
  const u32 object = kit::AllocateInHeap(g, heap, kClass116Size, 4);
  return object != 0 ? Class116Construct(g, object, owner) : 0;
}

// The class's table, the list holder, then the managed object's body.
void Class116Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, model::title::kClass116Vtable);
  g.Call(guest::script::routine::ListHolderDestroy, object + kClass116List);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}

u32 Class116Delete(Guest& g, u32 object, u32 flags) { return DeleteThroughHostBody<Class116Destroy>(g, object, flags); }

u32 Class116TypeWordA(Guest& g, u32) {
  return kit::TypeWord<AddressOf(guest::script::routine::Class116GetType), kit::kTypeWordA>(g);
}
u32 Class116TypeWordB(Guest& g, u32) {
  return kit::TypeWord<AddressOf(guest::script::routine::Class116GetType), kit::kTypeWordB>(g);
}

}  // namespace corvale::guest::script
