// The constant answer and the word-array search of the first script op
// classes, which the session services and the game flow reach.
#include "guest/core/memory.h"
#include "guest/kit/least_forms.h"
#include "guest/script/app_services/app_services.h"

namespace corvale::guest::script::app_services {

u32 ReturnTwo(Guest&) { return 2; }
GUEST_FUNCTION(0x82188D28, ReturnTwo);

// (object, value) -> index of the value in the object's length-prefixed word
// array (+172), -1 when absent or without an array.
s32 FindWordIndexInArray(Guest& g, u32 object, u32 value) {
  const u32 words = g.Read<u32>(object + 172);
  if (words == 0) return -1;
  const u32 count = core::CountedArrayCount(g, words);
  for (u32 i = 0; i < count; ++i) {
    if (g.Read<u32>(words + 4 * i) == value) return static_cast<s32>(i);
  }
  return -1;
}
GUEST_FUNCTION(0x8218CD70, FindWordIndexInArray);

}  // namespace corvale::guest::script::app_services
