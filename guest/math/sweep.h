#pragma once

#include "guest/math/vector_unit.h"
#include "guest/script/routines.h"

// What the swept-sphere queries share.
namespace corvale::guest::math {

// The record of a contact, field by field.
class SweepHitWriter {
 public:
  SweepHitWriter(Guest& g, u32 hit) : g_(g), hit_(hit) {}
  void Centre(Vec128 v) { Store(g_, hit_ + offsetof(SweepHit, centre), v); }
  void Contact(Vec128 v) { Store(g_, hit_ + offsetof(SweepHit, contact), v); }
  void Normal(Vec128 v) { Store(g_, hit_ + offsetof(SweepHit, normal), v); }
  // Normalises the normal in place.
  void NormalizeNormal() { Normalize(g_, hit_ + offsetof(SweepHit, normal)); }
  Vec128 Centre() const { return Load(g_, hit_ + offsetof(SweepHit, centre)); }
  Vec128 Contact() const { return Load(g_, hit_ + offsetof(SweepHit, contact)); }
  Vec128 Normal() const { return Load(g_, hit_ + offsetof(SweepHit, normal)); }
  void Distance(float d) { g_.At<SweepHit>(hit_).distance = d; }
  float Distance() const { return g_.At<SweepHit>(hit_).distance; }
  void Overlapping(u8 value) { g_.At<SweepHit>(hit_).overlapping = value; }
  u8 Overlapping() const { return g_.At<SweepHit>(hit_).overlapping; }
  u32 address() const { return hit_; }

  // Copies centre, contact, normal, overlapping byte and distance.
  void CopyFrom(const SweepHitWriter& other) {
    Centre(other.Centre());
    Contact(other.Contact());
    Normal(other.Normal());
    Overlapping(other.Overlapping());
    Distance(other.Distance());
  }

 private:
  Guest& g_;
  u32 hit_;
};

// SmallestNonNegativeRoot of a t^2 + b t + c = 0 into a stack float: whether
// a root t >= 0 exists, and the root.
inline bool SmallestRoot(Guest& g, float a, float b, float c, float& root) {
  GuestFrame frame(g, 16);
  const u32 out = frame.Locals();
  const u8 found = Call(g, guest::script::routine::SmallestNonNegativeRoot, a, b, c, out);
  root = LoadFloat(g, out);
  return found != 0;
}

}  // namespace corvale::guest::math
