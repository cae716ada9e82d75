// Small render-side methods reached through guest virtual tables: the two
// rate answers, the sized load of a handle-array record and the destructor
// body of the camera settings singleton.
#include "guest/core/stream.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kSizedVersion = 9;
// The handle-array record.
inline constexpr u32 kRecordWord = 88, kRecordHandles = 92, kRecordFloatA = 96, kRecordFloatB = 100;
inline constexpr u32 kRecordFloatC = 104, kRecordElements = 108;
// The singleton's two counted arrays.
inline constexpr u32 kSingletonFirst = 320, kSingletonSecond = 308;
}  // namespace

// (this) -> 48000 while the platform answers 1 or 2, else 44100.
u32 RateQueryGetSampleRate(Guest& g, u32) {
  const u32 answer = g.Call(guest::script::routine::ReturnTwo);
  return answer == 1 || answer == 2 ? 48000 : 44100;
}
GUEST_FUNCTION(0x82110408, RateQueryGetSampleRate);

// (this, level) -> 12000 for level 1, 19000 for 2, 26500 for any other.
u32 RateQueryGetRateForLevel(Guest&, u32, u32 level) {
  if (level == 1) return 12000;
  if (level == 2) return 19000;
  return 26500;
}
GUEST_FUNCTION(0x82110450, RateQueryGetRateForLevel);

// (this, stream): one sized block of version 9: the base part, the handle
// array, the plain words handed to the trace hook (the sized form reads no
// plain data) and the 14-byte-element sub-record.
void HandleArrayRecordLoadSized(Guest& g, u32 record, u32 stream) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, Ptr<core::StreamHandle>(stream), kSizedVersion);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, record, Ptr<core::StreamHandle>(stream));
  g.Call(guest::render::routine::SerializeHandleArray, record + kRecordHandles, reader.address);
  for (const u32 at : {kRecordFloatA, kRecordFloatB, kRecordWord, kRecordFloatC}) {
    g.Call(guest::script::routine::EmptyHook, g.Read<u32>(record + at), reader.address);
  }
  g.Call(guest::world::routine::TraceArray14, record + kRecordElements, reader.address);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x821105B0, HandleArrayRecordLoadSized);

// (this): the class's table, no singleton, the arrays at +320 and +308
// freed, then the base class's table.
void ArraySingletonDestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::render::title::kArraySingletonVtable);
  g.Write<u32>(guest::core::title::kCameraSettings, 0);
  g.Call(guest::core::routine::FreeCountedArray, object + kSingletonFirst);
  g.Call(guest::core::routine::FreeCountedArray, object + kSingletonSecond);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821103A8, ArraySingletonDestroyBody);

}  // namespace corvale::guest::render
