// Creators and a deleting destructor of the element classes, through the
// kit's class forms, and the global element manager's static initialiser.
#include "guest/script/elements/element_creators.h"

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr classes::CreatorRow kElementManagerCreator{.size = 12688, .alignment = 16,
                                                     .constructor = AddressOf(guest::script::routine::ConstructElementManager),
                                                     .flag_argument = true, .flag = 0};
constexpr classes::CreatorRow kElementViewNodeCreator{.size = 13088, .alignment = 16,
                                                      .constructor = AddressOf(guest::script::routine::ConstructElementViewNode)};
constexpr classes::CreatorRow kScreenSizeCreator{.size = 136, .alignment = 4,
                                                 .constructor = AddressOf(guest::script::routine::ConstructScreenSize)};
constexpr classes::DestructorRow kTimedElementDestructor{.destructor = AddressOf(guest::script::routine::DestroyTimedElementBody),
                                                         .free = AddressOf(guest::objects::routine::ObjectFree)};

}  // namespace

u32 CreateElementManager(Guest& g, u32 heap, u32 owner) { return classes::Create<kElementManagerCreator>(g, heap, owner); }

u32 CreateElementViewNode(Guest& g, u32 heap, u32 owner) { return classes::Create<kElementViewNodeCreator>(g, heap, owner); }
GUEST_FUNCTION(0x821D2C98, CreateElementViewNode);

u32 CreateScreenSize(Guest& g, u32 heap, u32 owner) { return classes::Create<kScreenSizeCreator>(g, heap, owner); }

// The title also hands the manager's destruction to the exit list; the
// routine it registers for that is not one this build binds, so the global
// manager stays in the manager ring until the process ends.
void InitGlobalElementManager(Guest& g) {
  g.Call(guest::script::routine::ConstructElementManager, guest::core::title::kWaitScreenSource, 0u, 0u);
}

u32 DeleteTimedElement(Guest& g, u32 element, u32 flags) {
  return classes::DeletingDestructor<kTimedElementDestructor>(g, element, flags);
}

}  // namespace corvale::guest::script::elements
