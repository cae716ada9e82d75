// Routines of neighbouring areas that the input module's loads call.
#include "guest/kit/classes.h"

namespace corvale::guest::input::records {
namespace {

namespace kit = classes::address;

// (reader, member): an object record read into the owner's heap for the
// word at +0, then one raw word into +4.
void ReadObjectRefAndU32(Guest& g, u32 reader, u32 member) {
  g.Call(kit::kReadObjectInOwnerHeap, member, reader);
  g.Call(kit::kChunkReaderReadU32, reader, member + 4);
}

}  // namespace

GUEST_FUNCTION(0x821C3C50, ReadObjectRefAndU32);

}  // namespace corvale::guest::input::records
