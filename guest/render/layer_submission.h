#pragma once

// Draw requests handed to the render context's layers: the calls that pass
// eight words in r3..r10, two floats in f1 and f2 and further words on the
// stack (the object and kind submissions, the per-layer submit).

#include <initializer_list>

#include "guest/input/nodes/model_common.h"
#include "guest/kit/kit.h"
#include "guest/kit/stack_arguments.h"

namespace corvale::guest::render {

// Calls `address` with words in r3..r10, f1, f2 and `stacked` as the
// arguments from position 8 on, from a frame of its own; answers r3's low
// byte. Inline: the script's view nodes submit through it without linking
// the renderer.
inline u8 CallWithStackedWords(Guest& g, u32 address, const u32 (&words)[8], float f1, float f2,
                               std::initializer_list<u32> stacked) {
  GuestFrame frame(g, StackArgumentFrameLocals(7 + static_cast<unsigned>(stacked.size())));
  unsigned position = 8;
  for (const u32 word : stacked) WriteStackArgument(g, frame, position++, word);
  input::nodes::detail::CallWithWordsAndFloats(g, address, words, f1, f2);
  return static_cast<u8>(g.ctx.r3.u32);
}

// RenderContext::SubmitObject (context, object, A, B, mask, flags, C, D; E
// stacked; F1, F2) -> the OR of the layers' answers.
u8 SubmitObject(Guest& g, u32 context, u32 object, u32 a, u32 b, u32 mask, u16 flags, u32 c, u32 d, u32 e, float f1,
                float f2);

}  // namespace corvale::guest::render
