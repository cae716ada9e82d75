#pragma once

// The audio engine and media player stand-ins. The engine, its voices and
// the media player are objects in guest memory; the title reaches the
// engine's and the voices' operations through their tables of virtual
// functions, which point into the kit's stand-in range. Nothing is mixed or
// decoded: submitted buffers are consumed against the performance counter at
// the voice's sample rate and frequency ratio, and the voice's callback
// object hears of each buffer end on the engine's own guest thread. Every
// call is recorded with its arguments in a call log that tests read.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "guest/kit/kit.h"

namespace corvale::guest::console {

using corvale::guest::Guest;
using corvale::guest::s32;
using corvale::guest::u32;

namespace audio {
// Slots of the engine's table of virtual functions.
inline constexpr u32 kEngineRelease = 2;              // (engine) -> remaining references
inline constexpr u32 kEngineCreateSourceVoice = 8;    // (engine, out, format, flags, max ratio in f1, callback, sends, effects)
inline constexpr u32 kEngineCreateSubmixVoice = 9;    // (engine, out, channels, rate, flags, stage, sends, effects)
inline constexpr u32 kEngineCreateMasteringVoice = 10;  // (engine, out, channels, rate, flags, device, effects)
inline constexpr u32 kEngineStop = 12;                // (engine)
inline constexpr u32 kEngineSlots = 13;
// Slots of a voice's table of virtual functions.
inline constexpr u32 kVoiceSetOutputVoices = 1;      // (voice, {count, address of voices})
inline constexpr u32 kVoiceSetEffectChain = 2;       // (voice, {count, address of 12-byte descriptors})
inline constexpr u32 kVoiceSetEffectParameters = 6;  // (voice, effect index, block, size, operation set)
inline constexpr u32 kVoiceSetVolume = 10;           // (voice, volume in f1, operation set)
inline constexpr u32 kVoiceSetOutputMatrix = 14;  // (voice, destination, source channels, destination channels, levels, operation set)
inline constexpr u32 kVoiceDestroy = 16;          // (voice)
inline constexpr u32 kVoiceStart = 17;            // (voice, flags, operation set)
inline constexpr u32 kVoiceSubmitBuffer = 19;     // (voice, nine-word buffer descriptor, 0)
inline constexpr u32 kVoiceSetFrequencyRatio = 24;  // (voice, ratio in f1, operation set)
inline constexpr u32 kVoiceSlots = 25;
// The slot of a voice's callback object that hears of a buffer end:
// (callback object, the buffer's context word).
inline constexpr u32 kCallbackBufferEnd = 4;
// The buffer descriptor's loop count that loops for ever.
inline constexpr u32 kLoopForever = 255;

// A failure result of the engine's operations.
inline constexpr s32 kFailed = static_cast<s32>(0x80004005);

// One recorded call: the routine's name and its arguments in order (floats
// as their bits; a matrix, chain, output list or buffer descriptor follows
// as the words it holds).
struct AudioCall {
  std::string name;
  std::vector<u32> args;
  bool operator==(const AudioCall&) const = default;
};
void PrintTo(const AudioCall& call, std::ostream* out);

std::vector<AudioCall> CallLog();
// The calls of one name, in order.
std::vector<AudioCall> CallsNamed(std::string_view name);
void ClearCallLog();
// The `occurrence`-th call (from 0) of `name` from now on fails (the
// creations and submissions, for tests). Cleared with the log.
void FailCall(std::string name, u32 occurrence);
// Forgets every engine and voice and clears the log (between tests, once
// the kernel that ran the engines' threads has ended).
void Reset();
// Counts of the engine's voices that are alive (created and not destroyed).
u32 LiveVoiceCount();
}  // namespace audio

// (out, flags, processor) -> 0 and the new engine at out, or a failure.
s32 AudioCreateEngine(Guest& g, u32 out, u32 flags, u32 processor);
// (descriptor {effect out, u32, u32}) -> 0 and the effect at the descriptor's
// first word, or a failure.
s32 AudioCreateEffect(Guest& g, u32 descriptor);
// (record, title record) -> 0; the record's first word is written 0.
u32 PlatformAudioQuery(Guest& g, u32 record, u32 title_record);

// The media player: (device, audio engine, 72-byte parameter record with the
// path's address at +32, out) -> 0 and the player at out; a failure and 0 at
// out when the file is missing or cannot be opened.
s32 MediaCreatePlayer(Guest& g, u32 device, u32 engine, u32 parameters, u32 out);
s32 MediaPlayerStop(Guest& g, u32 player, u32 flags);
u32 MediaPlayerRelease(Guest& g, u32 player);
// The frame render (player, surface, elapsed; the title passes 0 for both):
// no picture is drawn without a decoder. A player that has ended (every
// player, since none decodes) or no player answers kNoFurtherFrame, which
// ends the movie; a playing one counts the frame and answers 0.
u32 MediaPlayerRenderFrame(Guest& g, u32 player, u32 surface, u32 elapsed);
void PlatformMovieBegin(Guest& g);
void PlatformMovieEnd(Guest& g);

namespace media {
inline constexpr u32 kStatePlaying = 1;
inline constexpr u32 kStateEnded = 2;
// The frame render's answer when the movie has no further frame.
inline constexpr u32 kNoFurtherFrame = 0x16660026;

// The player record: the open file's handle, the state and the frame count.
struct PlayerRecord {
  be<u32> file;
  be<u32> state;  // kStatePlaying, kStateEnded
  be<u32> frames;
  u8 pad0[4];
};
GUEST_OFFSET(PlayerRecord, file, 0);
GUEST_OFFSET(PlayerRecord, state, 4);
GUEST_OFFSET(PlayerRecord, frames, 8);
GUEST_SIZE(PlayerRecord, 16);
inline constexpr u32 kPlayerSize = sizeof(PlayerRecord);

// The parameter record MediaCreatePlayer takes.
struct PlayerParameters {
  u8 pad0[32];
  be<u32> path;
  u8 pad1[36];
};
GUEST_OFFSET(PlayerParameters, path, 32);
GUEST_SIZE(PlayerParameters, 72);
}  // namespace media

}  // namespace corvale::guest::console
