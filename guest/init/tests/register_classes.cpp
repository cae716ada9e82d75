// The static initialisers' class registrations.
#include "guest/init/tests/register_classes.h"

#include "guest/core/routines.h"
#include "guest/render/render_classes.h"
#include "guest/effects/effect_classes.h"
#include "guest/script/classes/classes.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/routines.h"

namespace corvale::guest::init {

void RegisterRenderClasses(Guest& g) {
  // A getter whose class is already registered adds no descriptor, so the tests can run this twice
  // and see the type count unchanged.
  for (const u32 getter : render::kClassGetters) g.CallAt<u32>(getter);
}

void RegisterEffectClasses(Guest& g) {
  for (const u32 getter : effects::kEffectClassGetters) g.CallAt<u32>(getter);
  // The collision pair-test table is filled by a static initialiser of the
  // same stage.
  g.Call(effects::routine::InitPairTestTable);
}

void RegisterScriptClasses(Guest& g) {
  for (const u32 getter : script::classes::kScriptClassGetters) g.CallAt<u32>(getter);
  script::nodes::RegisterNodeClasses(g);
}

void RegisterScriptRecordClasses(Guest& g) {
  // MultiBaseElement's own parent is RootObject, so the first call registers both and the second
  // adds nothing new; the listed classes then find their parent present.
  g.Call(script::routine::MultiBaseElementGetType);
  g.Call(core::routine::RootObjectGetType);
  for (const u32 getter : script::kScriptRecordClassGetters) g.CallAt<u32>(getter);
}

}  // namespace corvale::guest::init
