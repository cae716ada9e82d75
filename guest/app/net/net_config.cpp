// NetConfig: the network layer's settings record. The live instance is
// published in a global while it exists; the registry pool takes its size
// from the buffer size.
#include "guest/app/net/net.h"
#include "guest/core/stream.h"
#include "guest/core/text.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app::net {

void NetConfigConstruct(Guest& g, u32 self, u32 owner) {
  NetConfig& c = g.At(Ptr<NetConfig>(self));
  c.vtable = guest::app::title::kVtable;
  c.owner = owner;
  c.number_a = 101;
  c.number_b = 9876;
  c.buffer_size = 0x4000;
  c.flag = 0;
  c.word_c = 0;
  c.word_d = 0x29000;
  g.Call(guest::core::routine::StrCopyBounded, self + offsetof(NetConfig, text1), guest::app::title::kText1Default, kNetConfigTextBytes);
  g.Call(guest::core::routine::StrCopyBounded, self + offsetof(NetConfig, text2), guest::app::title::kText2Default, kNetConfigTextBytes);
  g.Write<u32>(guest::core::title::kLiveNetConfig, self);
}
GUEST_FUNCTION(0x82264D50, NetConfigConstruct);

// The texts are raw 32-byte fields (a loaded one may lack its terminator):
// they are copied whole, never read as terminated text.
void NetConfigCopyFrom(Guest& g, u32 self, u32 source) {
  NetConfig& d = g.At(Ptr<NetConfig>(self));
  const NetConfig& s = g.At(Ptr<NetConfig>(source));
  d.number_a = s.number_a.value();
  d.number_b = s.number_b.value();
  d.buffer_size = s.buffer_size.value();
  d.flag = s.flag;
  d.word_c = s.word_c.value();
  d.word_d = s.word_d.value();
  std::memmove(d.text1, s.text1, kNetConfigTextBytes);
  std::memmove(d.text2, s.text2, kNetConfigTextBytes);
}
GUEST_FUNCTION(0x82264DF0, NetConfigCopyFrom);

u32 NetConfigLoadSized(Guest& g, u32, u32 stream) {
  GuestFrame frame(g, 32);
  g.Call(guest::core::routine::ChunkReaderBeginSized, frame.Locals(), stream, 2u);
  g.Call(guest::core::routine::ChunkReaderEndSized, frame.Locals());
  return 1;
}
GUEST_FUNCTION(0x82264E60, NetConfigLoadSized);

u32 NetConfigLoadVersioned(Guest& g, u32 self, u32 stream) {
  members::VersionedLoad load(g, self, stream, {.version = 2, .first = 1, .last = 2});
  if (load.accepted()) {
    load.U32(offsetof(NetConfig, number_a));
    load.U16(offsetof(NetConfig, number_b));
    load.U32(offsetof(NetConfig, buffer_size));
    load.Bool(offsetof(NetConfig, flag));
    if (load.version() == 2) load.U32(offsetof(NetConfig, word_c));
    load.U32(offsetof(NetConfig, word_d));
    for (u32 i = 0; i < kNetConfigTextBytes; i += 4) load.U32(offsetof(NetConfig, text1) + i);
    for (u32 i = 0; i < kNetConfigTextBytes; i += 4) load.U32(offsetof(NetConfig, text2) + i);
  }
  return load.Close();
}
GUEST_FUNCTION(0x82264F08, NetConfigLoadVersioned);

// Destroying any instance withdraws the published one.
u32 NetConfigDeletingDestructor(Guest& g, u32 self, u32 flags) {
  g.Write<u32>(guest::core::title::kLiveNetConfig, 0);
  g.Write<u32>(self, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, self);
  return self;
}
GUEST_FUNCTION(0x82265F58, NetConfigDeletingDestructor);

GUEST_CHECKED_CAST(0x82266738, AddressOf(guest::script::routine::Class652GetType));

// Another class's object (which the cast refuses) copies nothing, rather
// than copying from address 0.
void NetConfigAssignFrom(Guest& g, u32 self, u32 other) {
  const u32 source = g.Call(guest::app::routine::NetConfigCast, other);
  if (source != 0) g.Call(guest::app::routine::NetConfigCopyFrom, self, source);
}
GUEST_FUNCTION(0x82266788, NetConfigAssignFrom);

GUEST_TYPE_VIRTUAL(0x822667C8, AddressOf(guest::script::routine::Class652GetType));

}  // namespace corvale::guest::app::net
