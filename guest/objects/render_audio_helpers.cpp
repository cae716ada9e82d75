// Helpers of the render objects, the platform front end and the audio set-up:
// the frame-buffer tile count, a segment lookup, the render binding table's
// release and constant upload, the job workers, and the reverb submix with
// its parameters.
#include <cmath>
#include <cstring>

#include "guest/objects/objects_engine.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

u32 EdramTileCount(Guest&, u32 width, u32 height, u32 format, s32 mode) {
  const u32 h = mode > 0 ? height * 2 : height;
  const u32 w = mode == 2 ? width * 2 : width;
  const u32 columns = DivideWordUnsigned(w + 79, 80);
  const u32 kind = format & 0x3F;
  const u32 bytes_per_sample = kind == 21 || kind == 32 || kind == 37 ? 8 : 4;
  const u32 size = columns * ((h + 15) & 0x0FFFFFF0) * 80 * bytes_per_sample;
  return DivideWordUnsigned(size, 5120);
}
GUEST_FUNCTION(0x820AD2C0, EdramTileCount);

// The table holds running totals; the offset is taken from the total before
// the segment.
void FindSegment(Guest& g, u32 value, u32 table, u32 count, u32 index_out, u32 offset_out) {
  for (u32 i = 0; i < count; ++i) {
    const u32 total = g.Read<u32>(table + 4 * i);
    if (value < total) {
      g.Write<u32>(index_out, i);
      g.Write<u32>(offset_out, i == 0 ? value : value - g.Read<u32>(table + 4 * (i - 1)));
      return;
    }
  }
  g.Write<u32>(index_out, 0);
  g.Write<u32>(offset_out, 0);
}
GUEST_FUNCTION(0x820ACE60, FindSegment);

void ReleaseBindingSlots(Guest& g, u32 k) {
  const u32 record = guest::core::title::kSubmixEntries + RenderBinding::kSize * k;
  for (u32 i = 0; i < RenderBinding::kBoundCount; ++i) {
    const u32 bound = g.At<RenderBinding>(record).bound[i];
    if (bound == 0) continue;
    g.CallVirtual(u32{g.At<RenderBinding>(record).owner}, kSlotUnbind, i, 0u);
    g.CallVirtual(bound, kSlotRelease);
    g.At<RenderBinding>(record).bound[i] = 0;
  }
}
GUEST_FUNCTION(0x820AD020, ReleaseBindingSlots);

// (object, source, slot index; the scale in f1). Also the sound voice's
// output matrix of the platform front end: one body. The object is a voice
// record, whose source channel count its creation stores in the upper half
// of the word at +12: the rows are that halfword (the whole word would be
// 65,536 times the count). The voice's slot 14 takes (destination, source
// channels, destination channels, levels, operation set), as the reverb
// submix's calls pass them. The buffer holds six rows of each column: more
// than six rows would be gathered past it, so the rows are capped at six
// (logged).
void UploadScaledColumns(Guest& g, u32 object, u32 source, u32 slot, float scale) {
  u32 rows = g.Read<u16>(object + kUploadRows);
  if (rows > kUploadColumns) {
    QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: {} rows to upload from {:08X}; six are uploaded", rows,
            source);
    rows = kUploadColumns;
  }
  GuestFrame frame(g, 4 * kUploadColumns * kUploadColumns);
  const u32 buffer = frame.Locals();
  EnterScalarFloatMode(g.ctx);
  u32 next = buffer;
  for (u32 c = 0; c < kUploadColumns; ++c) {
    for (u32 r = 0; r < rows; ++r, next += 4) {
      g.Write<float>(next, g.Read<float>(source + kUploadSourceRows + 24 * r + 4 * c) * scale);
    }
  }
  const u32 binding = g.Read<u32>(source + kUploadSourceBindings + 4 * slot);
  const u32 word = g.Read<u32>(guest::core::title::kSubmixEntries + RenderBinding::kSize * binding);
  g.CallVirtual(g.Read<u32>(object + kUploadDevice), kSlotUploadConstants, word, rows, kUploadColumns, buffer, 0u);
}
GUEST_FUNCTION(0x820ACEC8, UploadScaledColumns);

// Also the stream worker's request of the platform front end: one body. The
// format's arguments are the start, the definition and the parameters.
u32 JobWorker::Start(Guest& g, u32 worker, u32 format, u32 start, u32 definition, u32 parameters) {
  g.CallAt(AddressOf(guest::core::routine::StrFormat256), worker + static_cast<u32>(offsetof(JobWorker, text)), format,
           start, definition, parameters);
  JobWorker& w = g.At<JobWorker>(worker);
  w.start = start;
  w.first_byte = g.At<JobDefinition>(definition).first_byte;
  w.second_byte = g.At<JobDefinition>(definition).second_byte;
  std::memmove(w.parameters, g.Host(parameters), kParametersSize);
  w.busy = 1;
  w.done = 0;
  const u32 job = w.job;
  g.At<JobRecord>(job).flags = g.At<JobRecord>(job).flags | JobRecord::kHanded;
  return job;
}
GUEST_FUNCTION(0x820ACBB0, JobWorker::Start);

void FinishPendingJob(Guest& g, u32 holder) {
  const u32 job = g.Read<u32>(holder + 4);
  if (job == 0) return;
  if ((g.At<JobRecord>(job).flags & JobRecord::kHanded) != 0) {
    for (u32 i = 0; i < kJobWorkerCount; ++i) {
      const u32 worker = guest::core::title::kStreamSet + JobWorker::kSize * i;
      if (g.At<JobWorker>(worker).job == job) {
        g.At<JobWorker>(worker).done = 1;
        break;
      }
    }
  }
  const u32 target = g.At<JobRecord>(job).target;
  if (target != 0) {
    g.CallVirtual(target, kSlotJobComplete);
    g.At<JobRecord>(job).target = 0;
  }
  g.At<JobRecord>(job).flags = 0;
}
GUEST_FUNCTION(0x820ACF70, FinishPendingJob);

void DestroyJobWorkerPool(Guest& g, u32 pool) {
  g.Write<u32>(pool + kJobPoolHeap, guest::core::title::kLinearHeapVtable);
  g.Call(guest::core::routine::HeapArenaDestroy, pool + kJobPoolAllocator);
  g.Call(guest::core::routine::HeapDestroy, pool + kJobPoolHeap);
  for (u32 i = kJobWorkerCount; i-- > 0;) g.Call(guest::core::routine::WorkerThreadDestroy, pool + JobWorker::kSize * i);
}
GUEST_FUNCTION(0x820ACD40, DestroyJobWorkerPool);

// Also the submix entry's effect voice of the platform front end: one body.
// A create that leaves no voice stops there (logged) rather than routing
// through a voice that is not there.
void CreateReverbSubmix(Guest& g, u32 object) {
  if (g.Read<u32>(object + 8) != 0) return;
  g.CallVirtual(g.Read<u32>(guest::core::title::kAudioEngine), kSlotCreateSubmixVoice, object + 8, 1u, kSubmixSampleRate, 0u,
                kSubmixStage, 0u, 0u);
  const u32 submix = g.Read<u32>(object + 8);
  if (submix == 0) {
    QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: no reverb submix voice was created for {:08X}", object);
    return;
  }
  const u32 source = g.Read<u32>(object);
  {
    // The send list: one entry, the new submix voice.
    GuestFrame frame(g, 16);
    const u32 sends = frame.Locals();
    g.Write<u32>(sends, 1);
    g.Write<u32>(sends + 4, sends + 8);
    g.Write<u32>(sends + 8, submix);
    g.CallVirtual(source, kSlotSetOutputVoices, sends);
  }
  g.CallVirtual(source, kSlotSetOutputMatrix, submix, 6u, 1u, guest::objects::title::kSubmixLevels, 0u);
  g.CallVirtual(submix, kSlotSetOutputMatrix, g.Read<u32>(guest::core::title::kMasteringVoice), 1u, 6u, guest::objects::title::kOutputLevels, 0u);
}
GUEST_FUNCTION(0x820AD1B8, CreateReverbSubmix);

void BuildNativeReverbParameters(Guest& g, u32 settings, u32 native) {
  GuestFrame frame(g, sizeof(I3dl2Reverb));
  auto& r = g.At<I3dl2Reverb>(frame.Locals());
  EnterScalarFloatMode(g.ctx);
  const float k = g.Read<float>(guest::core::title::kCubeDepthBias);
  const auto level = [&](u32 offset) {
    return static_cast<s32>(ConvertToWordTruncated(RoundToSingle(g.Read<float>(settings + offset) * k)));
  };
  const auto value = [&](u32 offset) { return g.Read<float>(settings + offset); };
  r.wet_dry_mix = k;
  r.room = level(kReverbRoom);
  r.room_hf = level(kReverbRoomHf);
  r.room_rolloff = g.Read<float>(guest::core::title::kFloatZero);
  r.decay_time = value(kReverbDecayTime);
  r.decay_hf_ratio = value(kReverbDecayHfRatio);
  r.reflections = level(kReverbReflections);
  r.reflections_delay = value(kReverbReflectionsDelay);
  r.reverb = level(kReverbLevel);
  r.reverb_delay = value(kReverbDelay);
  r.diffusion = value(kReverbDiffusion);
  r.density = value(kReverbDensity);
  r.hf_reference = value(kReverbHfReference);
  g.Call(guest::objects::routine::ConvertI3dl2ToNativeReverb, frame.Locals(), native);
}
GUEST_FUNCTION(0x820AD0A0, BuildNativeReverbParameters);

// The audio library's published conversion of I3DL2 reverb settings to the
// engine's native parameters. The roll-off factor has no native equivalent;
// the native fields without an I3DL2 one take the engine's defaults.
void ConvertI3dl2ToNativeReverb(Guest& g, u32 i3dl2, u32 native) {
  EnterScalarFloatMode(g.ctx);
  const auto& in = g.At<I3dl2Reverb>(i3dl2);
  auto& out = g.At<NativeReverb>(native);
  constexpr u8 kDefaultRearDelay = 5, kDefaultPosition = 6, kDefaultPositionMatrix = 27;
  constexpr float kDefaultRoomSize = 100.0f;
  constexpr float kMaxReflectionsDelay = 300.0f, kMaxReverbDelay = 85.0f;

  out.rear_delay = kDefaultRearDelay;
  out.position_left = kDefaultPosition;
  out.position_right = kDefaultPosition;
  out.position_matrix_left = kDefaultPositionMatrix;
  out.position_matrix_right = kDefaultPositionMatrix;
  out.room_size = kDefaultRoomSize;
  out.low_eq_cutoff = 4;
  out.high_eq_cutoff = 6;

  out.room_filter_main = static_cast<float>(s32{in.room}) / 100.0f;
  out.room_filter_hf = static_cast<float>(s32{in.room_hf}) / 100.0f;

  const float ratio = in.decay_hf_ratio;
  // The step index of the ratio's level: truncated toward zero, at least -8.
  const auto step = [](double x) {
    const s32 index = static_cast<s32>(ConvertToWordTruncated(x));
    return static_cast<u8>(index < -8 ? 0 : (index < 0 ? index + 8 : 8));
  };
  if (ratio >= 1.0f) {
    out.low_eq_gain = step(-4.0 * std::log10(double{ratio}));
    out.high_eq_gain = 8;
    out.decay_time = float{in.decay_time} * ratio;
  } else {
    out.low_eq_gain = 8;
    out.high_eq_gain = step(4.0 * std::log10(double{ratio}));
    out.decay_time = in.decay_time;
  }

  float reflections_delay = float{in.reflections_delay} * 1000.0f;
  if (reflections_delay >= kMaxReflectionsDelay) {
    reflections_delay = kMaxReflectionsDelay - 1;
  } else if (reflections_delay <= 1) {
    reflections_delay = 1;
  }
  out.reflections_delay = static_cast<u32>(ConvertToWordTruncated(reflections_delay));

  float reverb_delay = float{in.reverb_delay} * 1000.0f;
  if (reverb_delay >= kMaxReverbDelay) reverb_delay = kMaxReverbDelay - 1;
  out.reverb_delay = static_cast<u8>(ConvertToWordTruncated(reverb_delay));

  out.reflections_gain = static_cast<float>(s32{in.reflections}) / 100.0f;
  out.reverb_gain = static_cast<float>(s32{in.reverb}) / 100.0f;
  out.early_diffusion = static_cast<u8>(ConvertToWordTruncated(15.0f * float{in.diffusion} / 100.0f));
  out.late_diffusion = out.early_diffusion;
  out.density = in.density;
  out.room_filter_freq = in.hf_reference;
  out.wet_dry_mix = in.wet_dry_mix;
}
GUEST_FUNCTION(0x820AC8B8, ConvertI3dl2ToNativeReverb);

}  // namespace corvale::guest::objects
