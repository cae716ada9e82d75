#pragma once
// The surfaces of a collision pair's sides: the material of the side's part
// (the body's shape's part array, the shape's part through its virtual slots
// for a body with flag 0x400, or the static Class556 surface), and the
// owner's answer for that material. The first-side and second-side lookups
// of the pair share it; inline, so the areas that bind them need no link to
// this one.
#include "guest/core/memory.h"
#include "guest/render/collision_world.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render::collision {

namespace detail {

// The material of a side and the owner to ask for its surface; false when the
// side has none (no static Class556 surface, no owner, a part the array does
// not hold).
inline bool SideMaterial(Guest& g, PairSide side, u32 pair, s32 index, u32& owner, u32& material) {
  const PairNode& p = g.At<PairNode>(pair);
  const s32 own_index = static_cast<s32>(side == PairSide::kFirst ? u32{p.word_a} : u32{p.word_b});
  if (index < 0) index = own_index;
  const u32 body_address = side == PairSide::kFirst ? u32{p.first} : u32{p.second};
  u32 shape = 0;
  if (body_address != 0) {
    const CollisionBody& b = g.At<CollisionBody>(body_address);
    owner = b.surface_owner;
    shape = b.shape;
    if ((b.flags & body::kTreeShape) != 0) {
      // The flag-0x400 branch asks the shape for the pair's own part.
      const u32 part = g.CallVirtual<u32>(shape, body::kShapePartSlot, own_index);
      material = g.CallVirtual<u32>(part, body::kPartMaterialSlot) & 0xFFFF;
      return owner != 0;
    }
  } else {
    owner = p.key_word24;
    shape = p.key_word28;
    if (shape == 0 || g.Call(guest::core::routine::IsKindOf, shape, g.Call(guest::input::routine::Class556GetType)) == 0) {
      return false;
    }
  }
  const u32 parts = g.Read<u32>(shape + offsetof(world::collision::CollisionMesh, parts));
  if (parts == 0 || index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, parts)) return false;
  material = g.Read<u16>(parts + sizeof(world::collision::MeshPart) * static_cast<u32>(index) +
                         offsetof(world::collision::MeshPart, material));
  return owner != 0;
}

}  // namespace detail

// The owner's slot 21 answers the address of the surface's key pair (0 for
// none); the two words are copied out.
inline void SideSurfaceKey(Guest& g, PairSide side, u32 out, u32 pair, s32 index) {
  g.Write<u32>(out, 0);
  g.Write<u32>(out + 4, 0);
  u32 owner = 0, material = 0;
  if (!detail::SideMaterial(g, side, pair, index, owner, material)) return;
  const u32 key = g.CallVirtual<u32>(owner, body::kOwnerSurfaceKeySlot, material);
  if (key == 0) return;
  g.Write<u32>(out, g.Read<u32>(key));
  g.Write<u32>(out + 4, g.Read<u32>(key + 4));
}

inline u32 SideSurface(Guest& g, PairSide side, u32 pair, s32 index) {
  u32 owner = 0, material = 0;
  if (!detail::SideMaterial(g, side, pair, index, owner, material)) return 0;
  return g.CallVirtual<u32>(owner, body::kOwnerSurfaceSlot, material);
}


}  // namespace corvale::guest::render::collision
