// Deletion of Class113, the op with a switch word, a counted text and an
// owned pointer array.
#include "guest/script/flow/op_deletion.h"

#include "guest/core/objects.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script::flow {

namespace {

constexpr u32 kText = 16, kArray = 20;

}  // namespace

// The base level (ScriptOp) has no destructor body of its own: its vtable is
// the root one.
u32 Class113DeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::DeleteOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + kArray));
  g.Call(guest::core::routine::FreeCountedArray, object + kText);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

}  // namespace corvale::guest::script::flow
