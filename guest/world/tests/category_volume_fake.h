#pragma once

// The platform's category volume as the world's value updates reach it: every
// object in the list counts as a level modifier whose gain is its float at
// +88, so the volume set on the category's effect voice is the volume times
// each object's gain. The category's effect voice notes what it is set to.

#include <vector>

#include "guest/console/audio_library.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/objects/routines.h"
#include "guest/platform/audio.h"
#include "guest/render/routines.h"

namespace corvale::guest::world::testing {

class CategoryVolumeFake {
 public:
  CategoryVolumeFake(guest::testing::GuestEnvironment& env, u32 category) {
    Guest& g = env.g();
    env.FakeAt(AddressOf(guest::render::routine::Class782GetType), "Class782::GetType").Returns(0x40000782);
    env.FakeAt(core::address::kIsKindOf, "IsKindOf").Returns(1);
    env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath), "gain").Does([](PPCContext& c, u8* base) {
      c.f[1] = Guest(c, base).Read<float>(c.r3.u32);
    });
    set_volume_ = &env.AddFake("SetVolume");
    const u32 table = env.Alloc(4 * (console::audio::kVoiceSetVolume + 1));
    g.Write<u32>(table + 4 * console::audio::kVoiceSetVolume, set_volume_->address());
    voice_ = env.Alloc(16);
    g.Write<u32>(voice_, table);
    g.Write<u32>(guest::core::title::kSubmixEntries + platform::SubmixEntry::kSize * category +
                     platform::SubmixEntry::kEffectVoice,
                 voice_);
  }

  // The volumes the effect voice was set to, in order.
  std::vector<float> Volumes() const {
    std::vector<float> volumes;
    for (const auto& call : set_volume_->calls()) {
      if (static_cast<u32>(call.r[0]) == voice_) volumes.push_back(static_cast<float>(call.f[0]));
    }
    return volumes;
  }

 private:
  guest::testing::FakeFunction* set_volume_ = nullptr;
  u32 voice_ = 0;
};

}  // namespace corvale::guest::world::testing
