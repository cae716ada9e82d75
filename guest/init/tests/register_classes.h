#pragma once

#include "guest/kit/kit.h"

// Test helpers: the registrations of single areas, each getter called once
// (the start-up itself runs the registration rows).
namespace corvale::guest::init {

// Calls every type getter of the render classes once, parents first, so that
// the classes are registered before the title's main function.
void RegisterRenderClasses(Guest& g);

// The same for the effect-definition classes; also fills the collision
// pair-test table, whose initialiser runs in the same stage.
void RegisterEffectClasses(Guest& g);

// Calls every type getter of the script node, op and element classes once;
// each getter registers its parent first.
void RegisterScriptClasses(Guest& g);

// The same for the script record classes (owned references, reference slots
// and records): their parents MultiBaseElement and RootObject first, then
// each class.
void RegisterScriptRecordClasses(Guest& g);

}  // namespace corvale::guest::init
