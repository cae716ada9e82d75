// The audio engine's start-up and release: the engine, the mastering voice,
// the ten submix voices, the stream buffers, the voice records and the audio
// query; source voices; effect chains on the submix entries.
#include "guest/console/audio_library.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/kit/least_forms.h"
#include "guest/platform/audio.h"

#include "guest/effects/routines.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/routines.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::platform {

namespace {
namespace audio = console::audio;

constexpr u32 kMasteringChannels = 6;
constexpr u32 kSampleRate = 48000;
constexpr u32 kAudioQueryNotification = 0xA000003;

u32 Engine(Guest& g) { return g.Read<u32>(guest::core::title::kAudioEngine); }
u32 Entry(u32 index) { return guest::core::title::kSubmixEntries + SubmixEntry::kSize * index; }
}  // namespace

// The graphics settings record that names the voice count is not read here:
// a count already set stays, else the default is taken (logged once).
// A failed step leaves what the earlier steps made; the caller's start-up
// chain stops at 0.
u32 InitAudio(Guest& g) {
  // The slot table of the sounds in play belongs to the effect area; its
  // answer is not looked at.
  g.Call(guest::effects::routine::InitSlotTables, 0u);
  if (console::AudioCreateEngine(g, guest::core::title::kAudioEngine, 0, 16) < 0) return 0;
  if (g.CallVirtual<s32>(Engine(g), audio::kEngineCreateMasteringVoice, guest::core::title::kMasteringVoice, kMasteringChannels,
                         kSampleRate, 0u, 0u, 0u) < 0) {
    return 0;
  }
  if (g.Call(guest::platform::routine::CreateSubmixVoices) == 0) return 0;
  if (StreamSet::AllocateBuffers(g, guest::core::title::kStreamSet) == 0) return 0;
  const s32 n = g.Read<s32>(guest::core::title::kVoiceCount);
  for (s32 i = 0; i < n; ++i) {
    g.Write<u32>(guest::platform::title::kVoiceTable + VoiceRecord::kSize * static_cast<u32>(i) + VoiceRecord::kFlags, 0);
  }
  // The title record handed along is not known here; the platform's query
  // does not read it.
  console::PlatformAudioQuery(g, guest::core::title::kAudioQueryRecord, 0);
  g.Call(guest::core::routine::AddNotificationHandler, kAudioQueryNotification, AddressOf(guest::objects::routine::SetAudioInitWord));
  return 1;
}
GUEST_FUNCTION(0x821330F0, InitAudio);

u32 CreateSubmixVoices(Guest& g) {
  for (u32 k = 0; k < kSubmixCount; ++k) {
    g.Call(guest::world::routine::SoundChannelReset, guest::core::title::kSubmixChannelRecords + kSubmixChannelRecordSize * k);
    if (g.CallVirtual<s32>(Engine(g), audio::kEngineCreateSubmixVoice, Entry(k) + SubmixEntry::kVoice,
                           kMasteringChannels, kSampleRate, 0u, 1u, 0u, 0u) < 0) {
      return 0;
    }
  }
  return 1;
}
GUEST_FUNCTION(0x82106920, CreateSubmixVoices);

void ReleaseAudio(Guest& g) {
  StreamSet::FreeBuffers(g, guest::core::title::kStreamSet);
  // After a start-up that made no engine there is nothing to stop: the
  // title's code would call through a null object here.
  if (const u32 engine = Engine(g); engine != 0) {
    g.CallVirtual(engine, audio::kEngineStop);
    g.CallVirtual(engine, audio::kEngineRelease);
    g.Write<u32>(guest::core::title::kAudioEngine, 0);
  }
  g.Call(guest::render::routine::ReleaseEntryTable);
}
GUEST_FUNCTION(0x82121350, ReleaseAudio);

u32 StreamSet::AllocateBuffers(Guest& g, u32 set) {
  const u32 arena = g.Read<u32>(set + StreamSetLayout::kArena);
  const u32 block =
      g.CallVirtual<u32>(arena, core::kArenaSlotAlloc, StreamSetLayout::kBlockSize, 0u, 0u, 0u);
  g.Write<u32>(set + StreamSetLayout::kBufferBlock, block);
  const u32 base = (block + 2047) & ~2047u;
  for (u32 k = 0; k < kStreamWorkerCount; ++k) {
    const u32 worker = set + StreamWorker::kSize * k;
    g.Write<u32>(worker + StreamWorker::kVoiceRecord, guest::platform::title::kVoiceTable + VoiceRecord::kSize * (kFirstStreamVoice - k));
    g.Write<u32>(worker + StreamWorker::kVoiceIndex, kFirstStreamVoice - k);
    for (u32 i = 0; i < StreamWorker::kBufferCount; ++i) {
      g.Write<u32>(worker + StreamWorker::kBuffers + 4 * i,
                   base + StreamWorker::kBufferCount * StreamWorker::kBufferBytes * k + StreamWorker::kBufferBytes * i);
    }
  }
  return 1;
}

void StreamSet::FreeBuffers(Guest& g, u32 set) {
  const u32 block = g.Read<u32>(set + StreamSetLayout::kBufferBlock);
  if (block == 0) return;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, block);
  // A block no heap holds is not freed (it cannot be), only forgotten.
  if (heap != 0) g.CallVirtual(g.Read<u32>(heap + 40), core::kArenaSlotFree, block);
  g.Write<u32>(set + StreamSetLayout::kBufferBlock, 0);
}

s32 SoundVoice::Create(Guest& g, u32 holder, u8 alternate, u32 format) {
  if (const u32 voice = g.Read<u32>(holder + VoiceRecord::kVoice); voice != 0) {
    g.CallVirtual(voice, audio::kVoiceDestroy);
    g.Write<u32>(holder + VoiceRecord::kVoice, 0);
  }
  g.Write<u32>(holder + VoiceRecord::kOutputs, 0);
  g.Write<u32>(holder + VoiceRecord::kChannels, u32{g.Read<u16>(format + WaveFormat::kChannels)} << 16);
  u32 flags = 8;
  if (alternate != 0) {
    g.Write<u32>(holder + VoiceRecord::kFlags, g.Read<u32>(holder + VoiceRecord::kFlags) | VoiceRecord::kAlternate);
    flags = 16;
  }
  EnterScalarFloatMode(g.ctx);
  return g.CallVirtual<s32>(Engine(g), audio::kEngineCreateSourceVoice, holder + VoiceRecord::kVoice, format, flags,
                            g.Read<float>(guest::core::title::kFloatFour), holder, 0u, 0u);
}

// A Class782 element carries its reverb settings itself (its fields from
// +92 on are what the parameter block is made from).
u32 EffectElementParameterSource(Guest&, u32 element) { return element; }

bool IsLevelModifier(Guest& g, u32 object) {
  const u32 type = g.Call(guest::render::routine::Class782GetType);
  return (g.CallAt<u32>(core::address::kIsKindOf, object, type) & 0xFF) != 0;
}

// An entry index outside 0..9 does nothing. At most eight effects are made
// (the entry's room) and parameters go to indices 0-7 only; the parameter
// pass still counts every level modifier, so an element after a failed
// creation sends to the index it would have had.
void ApplyEffectChain(Guest& g, u32 entry_index, u32 count, u32 elements) {
  if (entry_index >= kSubmixCount) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: effect chain for submix entry {} ignored", entry_index);
    return;
  }
  const u32 entry = Entry(entry_index);
  g.Call(guest::objects::routine::CreateReverbSubmix, entry);
  constexpr u32 kDescriptorSize = 12;
  GuestFrame frame(g, 8 + kDescriptorSize * SubmixEntry::kMaxEffects + 52);
  const u32 chain = frame.Locals();
  const u32 descriptors = chain + 8;
  const u32 block = descriptors + kDescriptorSize * SubmixEntry::kMaxEffects;
  u32 made = 0;
  bool capped = false;
  g.Write<u32>(chain + 4, descriptors);
  for (u32 i = 0; i < count; ++i) {
    const u32 element = g.Read<u32>(elements + 4 * i);
    if (!IsLevelModifier(g, element)) continue;
    if (made == SubmixEntry::kMaxEffects) {
      capped = true;
      break;
    }
    const u32 descriptor = descriptors + kDescriptorSize * made;
    g.Write<u32>(descriptor + 4, 1);
    g.Write<u32>(descriptor + 8, 1);
    if (console::AudioCreateEffect(g, descriptor) >= 0) {
      g.Write<u32>(entry + SubmixEntry::kEffects + 4 * made, g.Read<u32>(descriptor));
      ++made;
    }
  }
  if (capped) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: submix entry {} holds eight effects; the rest are left out",
            entry_index);
  }
  g.Write<u32>(chain, made);
  const u32 effect_voice = g.Read<u32>(entry + SubmixEntry::kEffectVoice);
  if (made != 0) g.CallVirtual(effect_voice, audio::kVoiceSetEffectChain, chain);
  u32 index = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 element = g.Read<u32>(elements + 4 * i);
    if (!IsLevelModifier(g, element)) continue;
    if (index == SubmixEntry::kMaxEffects) break;  // no effect past the entry's room
    const u32 source = EffectElementParameterSource(g, element);
    g.Call(guest::objects::routine::BuildNativeReverbParameters, source, block);
    g.CallVirtual(effect_voice, audio::kVoiceSetEffectParameters, index, block, 52u, 0u);
    ++index;
  }
}
// The effect groups reach it by its address; their own name for it is
// BuildEffectChain.
GUEST_FUNCTION(0x821069D0, ApplyEffectChain);

}  // namespace corvale::guest::platform
