// The two-point query records that script ops fill to ask the world what
// lies between two points, and the query that ignores a chain of objects.
#include <cstddef>

#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

// A query record: the common header (+0 to +127, written by the segment
// query header's routine; +12..+40 are the ignored ids), then the points and
// the radius.
struct TwoPointQuery {
  be<u32> filter;
  be<u32> word4;
  be<u32> ignored_count;
  be<u32> ignored[8];
  u8 bytes44[4];
  u8 header48[80];
  be<u32> word128;
  u8 pad132[12];
  u8 a[16];
  u8 b[16];
  be<float> radius;
  u8 pad180[12];
  u8 a_radius[16];
  u8 segment[48];
};
GUEST_OFFSET(TwoPointQuery, word4, 4);
GUEST_OFFSET(TwoPointQuery, bytes44, 44);
GUEST_OFFSET(TwoPointQuery, word128, 128);
GUEST_OFFSET(TwoPointQuery, a, 144);
GUEST_OFFSET(TwoPointQuery, b, 160);
GUEST_OFFSET(TwoPointQuery, radius, 176);
GUEST_OFFSET(TwoPointQuery, a_radius, 192);
GUEST_OFFSET(TwoPointQuery, segment, 208);
constexpr u32 kQuerySize = 256;
constexpr u32 kIgnoreChain = 780;    // the next object of an ignore chain
constexpr u32 kIgnoredPart = 176;    // the sub-object a query leaves out

void Copy16(Guest& g, u32 to, u32 from) {
  g.Write<u64>(to, g.Read<u64>(from));
  g.Write<u64>(to + 8, g.Read<u64>(from + 8));
}

// The header (its own routine), the points A and B, the radius beside them
// and in A's fourth lane, and the segment between them. The object-update
// query then stores its word at +4 and sets byte +47.
void InitQuery(Guest& g, u32 q, u32 a, u32 b, u32 filter, float radius, const u32* object_update_word) {
  g.Call(guest::input::routine::SegmentQueryInit, q, filter);
  if (object_update_word != nullptr) {
    TwoPointQuery& r = g.At(Ptr<TwoPointQuery>(q));
    r.word4 = *object_update_word;
    r.bytes44[3] = 1;
  }
  g.At(Ptr<TwoPointQuery>(q)).word128 = 0;
  Copy16(g, q + offsetof(TwoPointQuery, a), a);
  Copy16(g, q + offsetof(TwoPointQuery, b), b);
  g.At(Ptr<TwoPointQuery>(q)).radius = radius;
  Copy16(g, q + offsetof(TwoPointQuery, a_radius), a);
  g.Write<float>(q + offsetof(TwoPointQuery, a_radius) + 12, radius);
  g.Call(guest::render::routine::StoreTwoVectorsAndNormalize, q + offsetof(TwoPointQuery, segment), a, b);
}

}  // namespace

// (query, A, B, radius, filter): a sphere sweep from A to B. The fourth
// argument register, which the header step does not read, carries nothing
// here: the radius comes in f1 and the filter in r7.
void InitTwoPointQuery(Guest& g, u32 q, u32 a, u32 b, float radius, u32 filter) {
  InitQuery(g, q, a, b, filter, radius, nullptr);
}
GUEST_FUNCTION(0x8219BAD8, InitTwoPointQuery);

// (query, A, B, -, object, word, radius) -> query: the object-update query,
// with the word at +4 and byte +47 set.
u32 ObjectUpdateQueryInit(Guest& g, u32 q, u32 a, u32 b, u32, u32 object, u32 word, float radius) {
  InitQuery(g, q, a, b, object, radius, &word);
  return q;
}
GUEST_FUNCTION(0x8219BB58, ObjectUpdateQueryInit);

// (-, chain, filter, A, B, -, extra, out2), radius in f1 -> whether the
// query found something: the sub-objects of the chain's objects (at most
// eight; later ones are not ignored) are left out, and on a hit the answer's
// first vector goes to B and its second to out2.
u32 ForwardToObjectUpdate(Guest& g, u32, u32 chain, u32 filter, u32 a, u32 b, u32, u32 extra, u32 out2) {
  if (filter == 0) return 0;
  const float radius = static_cast<float>(g.ctx.f[1]);
  GuestFrame frame(g, kQuerySize);
  const u32 q = frame.Locals();
  g.Call(guest::script::routine::ObjectUpdateQueryInit, q, a, b, 0u, filter, extra, radius);
  // The ignore list holds eight ids: the chain is not followed past them.
  u32 o = chain;
  for (u32 n = 0; o != 0 && n < 8; ++n, o = g.Read<u32>(o + kIgnoreChain)) {
    g.Call(guest::objects::routine::FixedIdList8Add, q, o + kIgnoredPart);
  }
  if ((g.CallAt<u32>(AddressOf(guest::effects::routine::SphereQueryRun), q) & 0xFF) == 0) return 0;
  Copy16(g, b, q + offsetof(TwoPointQuery, a));
  if (out2 != 0) Copy16(g, out2, q + offsetof(TwoPointQuery, b));
  return 1;
}
GUEST_FUNCTION(0x8219BF38, ForwardToObjectUpdate);

}  // namespace corvale::guest::script::flow
