#pragma once

// The title's audio and movie front end: the audio engine's start-up and
// release with the ten submix voices and the stream buffers, source voices
// and effect chains; the four audio stream workers; sound playback and voice
// parameters; the movie player and the hold counter next to it. The
// platform's engine and player are the stand-ins of guest/console.

#include "guest/kit/kit.h"

namespace corvale::guest::platform {

// ---------------------------------------------------------------------------
// Engine start-up, voices and release

u32 InitAudio(Guest& g);
u32 CreateSubmixVoices(Guest& g);
void ReleaseAudio(Guest& g);

namespace SoundVoice {
// (holder, alternate flag byte, wave format) -> the engine's result.
s32 Create(Guest& g, u32 holder, u8 alternate, u32 format);
}  // namespace SoundVoice

// (entry index 0-9, count, address of count element objects).
void ApplyEffectChain(Guest& g, u32 entry_index, u32 count, u32 elements);
// Whether an effect-chain element or volume modifier is a level modifier
// (a Class782).
bool IsLevelModifier(Guest& g, u32 object);
// The effect parameter source of an effect-chain element.
u32 EffectElementParameterSource(Guest& g, u32 element);

// A submix entry: the submix voice, the effect voice, up to eight effects.
struct SubmixEntry {
  static constexpr u32 kSize = 44;
  static constexpr u32 kVoice = 0;
  static constexpr u32 kEffectVoice = 8;
  static constexpr u32 kEffects = 12;
  static constexpr u32 kMaxEffects = 8;
};
inline constexpr u32 kSubmixCount = 10;
inline constexpr u32 kSubmixChannelRecordSize = 80;

// A voice record (the source-voice holder handed to the engine as the
// voice's callback object).
struct VoiceRecord {
  static constexpr u32 kSize = 20;
  static constexpr u32 kVoice = 4;
  static constexpr u32 kFlags = 8;
  static constexpr u32 kChannels = 12;  // u16: the source channel count (the word's upper half)
  static constexpr u32 kOutputs = 16;
  static constexpr u32 kStreamRequested = 0x1;
  static constexpr u32 kInUse = 0x2;
  static constexpr u32 kPlaying = 0x6;
  static constexpr u32 kAlternate = 0x20;
};
inline constexpr u32 kStreamVoiceRecords = 4;  // the last four records
inline constexpr u32 kFirstStreamVoice = 143;  // worker k has record 143 - k

// The stream set: four workers, then their heap, then the buffer block.
struct StreamSetLayout {
  static constexpr u32 kWorkers = 0;
  static constexpr u32 kHeap = 3584;
  static constexpr u32 kArena = 3624;        // heap + 40: its arena object
  static constexpr u32 kBufferBlock = 3800;  // u32, 0 until allocated
  static constexpr u32 kHeapSize = 0xA0900;
  static constexpr u32 kBlockSize = 0xA0800;
};
inline constexpr u32 kStreamWorkerCount = 4;

namespace StreamSet {
void Construct(Guest& g, u32 set);
u32 AllocateBuffers(Guest& g, u32 set);
void FreeBuffers(Guest& g, u32 set);
}  // namespace StreamSet

// ---------------------------------------------------------------------------
// Stream workers

struct StreamWorker {
  static constexpr u32 kSize = 896;
  static constexpr u32 kFlags = 4;  // the worker thread's state word
  static constexpr u32 kBusy = 0x1000;
  static constexpr u32 kRequestName = 36;  // 256 bytes
  static constexpr u32 kRequestLoop = 292;
  static constexpr u32 kRequestStart = 296;
  static constexpr u32 kRequestVoiceFlag = 300;
  static constexpr u32 kRequestParameters = 304;  // 184 bytes
  static constexpr u32 kFile = 488;
  static constexpr u32 kFormat = 492;  // 52 bytes
  static constexpr u32 kDataSize = 544;
  static constexpr u32 kDataOffset = 548;
  static constexpr u32 kDataStart = 552;
  static constexpr u32 kBlocksFilled = 556;
  static constexpr u32 kBufferReady = 560;
  static constexpr u32 kRequestPending = 561;
  static constexpr u32 kError = 562;
  static constexpr u32 kLoop = 563;
  static constexpr u32 kStart = 564;
  static constexpr u32 kStartOffset = 568;
  static constexpr u32 kName = 572;  // 256 bytes
  static constexpr u32 kEndBuffer = 828;
  static constexpr u32 kEndFlag = 832;
  static constexpr u32 kVoiceRecord = 836;
  static constexpr u32 kVoiceIndex = 840;
  static constexpr u32 kBuffers = 844;      // five u32
  static constexpr u32 kBufferSizes = 864;  // five u32
  static constexpr u32 kFillIndex = 884;
  static constexpr u32 kNextIndex = 888;
  static constexpr u32 kPlayIndex = 892;
  static constexpr u32 kBufferCount = 5;
  static constexpr u32 kBufferBytes = 0x8000;
  static constexpr u32 kTextSize = 256;
  // The seek table room of the service pass's stack frame.
  static constexpr u32 kSeekTableRoom = 16384;

  static void Construct(Guest& g, u32 worker);
  static void Start(Guest& g, u32 worker);
  static void Service(Guest& g, u32 worker);
};

// The wave format (52 bytes).
struct WaveFormat {
  static constexpr u32 kSize = 52;
  static constexpr u32 kChannels = 2;  // u16
  static constexpr u32 kSampleRate = 4;
  static constexpr u32 kTotalSamples = 24;
  static constexpr u32 kBytesPerBlock = 28;
  static constexpr u32 kPlayLength = 36;
  static constexpr u32 kLoopBegin = 40;
  static constexpr u32 kLoopLength = 44;
};

// ---------------------------------------------------------------------------
// Sound playback and voice parameters

// (address of the definition's handle, start time, parameter record) -> the
// voice record or 0.
u32 PlaySound(Guest& g, u32 handle_ref, u32 start_time, u32 params);
void ApplyVoiceParams(Guest& g, u32 record, u32 params);
void ApplyCategoryVolume(Guest& g, u32 category, u32 count, u32 modifiers, float volume, float plain_volume);
// The frequency ratio of a pitch, limited to the title's range.
float FrequencyRatio(Guest& g, float pitch);

struct SoundDefinition {
  static constexpr u32 kStreamName1 = 48;
  static constexpr u32 kStreamName2 = 52;
  static constexpr u32 kLoop = 104;
  static constexpr u32 kVoiceFlag = 105;
  static constexpr u32 kStreamed = 106;
  static constexpr u32 kStreamChannel = 107;
  static constexpr u32 kWaveData = 112;
  static constexpr u32 kLength = 116;
};
struct WaveData {
  static constexpr u32 kFormat = 4;
  static constexpr u32 kBytes = 8;
  static constexpr u32 kData = 12;
};
struct SoundParams {
  static constexpr u32 kSize = 184;
  static constexpr u32 kVolume = 0;
  static constexpr u32 kPitch = 4;
  static constexpr u32 kSendAmount = 8;
  static constexpr u32 kSpeakerGains = 12;
  static constexpr u32 kCategory = 156;
  static constexpr u32 kSendA = 160;
  static constexpr u32 kSendB = 164;
  static constexpr u32 kSendBalance = 168;
  static constexpr u32 kFlags = 172;
  static constexpr u32 kModifier = 180;
  static constexpr u32 kRerouteAlways = 0x1;
};
inline constexpr u32 kModifierLevelOffset = 88;  // f32 of a level modifier

// ---------------------------------------------------------------------------
// Movies

u32 OpenMovie(Guest& g, u32 ignored, u32 name);
void CloseMovie(Guest& g);
namespace MovieSystem {
void Shutdown(Guest& g);
}  // namespace MovieSystem
namespace HoldCount {
void Raise(Guest& g);
}  // namespace HoldCount

inline constexpr u32 kMovieParametersSize = 72;

// ---------------------------------------------------------------------------
// Addresses

}  // namespace corvale::guest::platform
