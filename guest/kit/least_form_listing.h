#pragma once

// What the table generator prints on request: the declared routines whose
// bodies are still to be bound.

#include <span>
#include <vector>

#include "guest/kit/binding.h"
#include "guest/kit/routine.h"

namespace corvale::guest {

// The declared routines that are still bound to a least form (the stand-ins
// of guest/kit/least_forms.h), in address order. Title data, routines with
// bodies and routines that nothing binds (the declaration check's fault) are
// not listed.
std::vector<const DeclarationRecord*> DeclarationsOnLeastForms(std::span<const ResolvedBinding> bindings,
                                                               std::span<const DeclarationRecord> declarations);

}  // namespace corvale::guest
