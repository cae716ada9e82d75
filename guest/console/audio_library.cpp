/*
 * Imitates an audio engine and a movie player by bookkeeping alone. AudioCreateEngine builds the
 * guest function tables, registers the engine and starts its thread; the create operations then
 * add voices, and VoiceSubmitBuffer queues buffers on them. Advance, run from that thread, turns
 * elapsed counter ticks into played samples, drops finished buffers and calls the guest back.
 * Calls pass through Record, which logs them and lets a test force a failure where the caller
 * heeds its answer. The shared state sits behind one mutex that Record takes itself, so Record and
 * guest callbacks must run while that mutex is not held.
 */
#include "guest/console/audio_library.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <utility>

#include "guest/console/kernel_access.h"
#include "guest/console/platform.h"

namespace corvale::guest::console {

namespace audio {
namespace {

// Stand-in slots of the kit's range taken by the audio engine: 0 the
// engine's thread, 1 the unused table entries, 2-6 the engine, 7-15 voices.
constexpr u32 kThreadSlot = 0;

struct Buffer {
  u32 context;
  double samples;  // negative: loops for ever
};

// Host-side record of a voice, keyed by the address of its guest object. The guest object itself
// holds only the table and the engine's address.
struct Voice {
  u32 engine = 0;
  u32 callback = 0;  // 0 for submix and mastering voices
  u32 rate = 0;
  float ratio = 1.0f;
  bool started = false;
  // The counter value up to which playing time has been charged. Start and a submission to an
  // empty queue move it forward, so that idle time is not counted as played.
  u64 last_count = 0;
  double position = 0;  // samples played of the front buffer
  u32 channels = 1;
  u32 bits = 16;
  std::deque<Buffer> buffers;
};

struct Engine {
  // EngineRelease sets it. The engine's thread waits on it with a timeout, so one wait serves as
  // both the pacing and the stop signal.
  u32 stop_event = 0;
  u32 thread = 0;
  u32 engine_table = 0;
  u32 voice_table = 0;
};

struct State {
  // Guards all the members below. It is not recursive: a function that holds it must not call
  // Record, CallLog or another function here that locks it.
  std::mutex mutex;
  std::vector<AudioCall> log;
  std::map<std::string, u32, std::less<>> failures;  // name -> occurrence still to come
  // Calls counted since FailCall, kept only for names that have an entry in failures.
  std::map<std::string, u32, std::less<>> seen;
  std::map<u32, Engine> engines;
  std::map<u32, Voice> voices;
};

State& TheState() {
  static State state;
  return state;
}

// Records a call and answers whether it is one that a test asked to fail.
bool Record(std::string name, std::vector<u32> args) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  bool fail = false;
  if (auto it = s.failures.find(name); it != s.failures.end()) {
    // The count goes on after the match, so one FailCall fails one call. With occurrence 1, the
    // first call gets index 0 and passes, the second gets 1 and fails, the third gets 2 and
    // passes.
    const u32 index = s.seen[name]++;
    if (index == it->second) fail = true;
  }
  // A call made to fail is logged too. The name is moved only here, after the lookups that need
  // it.
  s.log.push_back({std::move(name), std::move(args)});
  return fail;
}

// Floats are logged as their bit pattern, so that a test can compare them exactly: 1.0f becomes
// 0x3F800000.
u32 Bits(float value) { return std::bit_cast<u32>(value); }

u32 AllocateObject(u32 size) { return TheKernel().AllocateHeap(size, 16); }

}  // namespace

void PrintTo(const AudioCall& call, std::ostream* out) {
  *out << call.name << std::hex;
  for (u32 a : call.args) *out << " 0x" << a;
  *out << std::dec;
}

std::vector<AudioCall> CallLog() {
  // The copy is made before the lock is released, so the caller can walk it while the engine's
  // thread goes on logging.
  std::lock_guard lock(TheState().mutex);
  return TheState().log;
}

std::vector<AudioCall> CallsNamed(std::string_view name) {
  std::vector<AudioCall> out;
  // CallLog returns a copy, so moving entries out of it leaves the real log whole.
  for (AudioCall& call : CallLog()) {
    if (call.name == name) out.push_back(std::move(call));
  }
  return out;
}

// Failures that are armed but have not yet happened are dropped as well, so FailCall has to come
// after this. Engines and voices stay.
void ClearCallLog() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.log.clear();
  s.failures.clear();
  s.seen.clear();
}

void FailCall(std::string name, u32 occurrence) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  // Counting restarts at zero, and a second FailCall for the same name replaces the first. This
  // line needs the name before the next one moves it away.
  s.seen[name] = 0;
  s.failures[std::move(name)] = occurrence;
}

void Reset() {
  // Runs before the lock below is taken, because it locks the same mutex.
  ClearCallLog();
  std::lock_guard lock(TheState().mutex);
  TheState().engines.clear();
  TheState().voices.clear();
}

// Submix and mastering voices count too, and releasing an engine removes its voices from the
// count.
u32 LiveVoiceCount() {
  std::lock_guard lock(TheState().mutex);
  return static_cast<u32>(TheState().voices.size());
}

namespace {

// One pass of the engine's thread: every started voice plays for the time
// since the last pass; each buffer it finishes is handed to its callback
// object (outside the lock: the callback may submit the next buffer).
void Advance(Guest& g, u32 engine) {
  // Filled under the lock with plain values and used after it, so no reference into the voice map
  // outlives the lock.
  std::vector<std::pair<u32, std::pair<u32, u32>>> ended;  // callback, voice, context
  {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    const u64 now = PerformanceCount();
    for (auto& [address, voice] : s.voices) {
      if (voice.engine != engine || !voice.started) continue;
      // Without the comparison, a count behind last_count would wrap the unsigned difference into
      // a huge playing time.
      const u64 ticks = now > voice.last_count ? now - voice.last_count : 0;
      // Moved on even when the queue is empty, so that silence is not charged to the next buffer.
      voice.last_count = now;
      if (voice.buffers.empty()) continue;
      // Ticks over the frequency give seconds, and seconds times rate times ratio give samples: 10
      // ms at 48000 Hz is 480 samples at ratio 1 and 240 at ratio 0.5.
      voice.position += static_cast<double>(ticks) * voice.rate * voice.ratio / kPerformanceFrequency;
      // One pass can finish several buffers. At position 1000 with buffers of 400 and 500 samples
      // queued, both end and the third starts 100 samples in. A negative length stops the loop, so
      // a buffer that loops for ever also holds back those behind it.
      while (!voice.buffers.empty() && voice.buffers.front().samples >= 0 &&
             voice.position >= voice.buffers.front().samples) {
        voice.position -= voice.buffers.front().samples;
        if (voice.callback != 0) ended.push_back({voice.callback, {address, voice.buffers.front().context}});
        voice.buffers.pop_front();
      }
      // With nothing left to play, the surplus is dropped; otherwise the next buffer submitted
      // would start part of the way in.
      if (voice.buffers.empty()) voice.position = 0;
    }
  }
  for (const auto& [callback, which] : ended) {
    g.CallVirtual(callback, kCallbackBufferEnd, which.second);
    // Logged once the callback has returned, so a buffer submitted from within the callback
    // appears in the log before this entry.
    Record("BufferEnd", {which.first, which.second});
  }
}

// The engine's guest thread: a pass every millisecond until the engine is
// released or the kernel ends.
u32 EngineThread(Guest& g, u32 engine) {
  u32 stop = 0;
  {
    std::lock_guard lock(TheState().mutex);
    auto it = TheState().engines.find(engine);
    // The engine may be released before its thread first runs; then there is no event to wait on
    // and the thread just ends.
    if (it == TheState().engines.end()) return 0;
    stop = it->second.stop_event;
  }
  while (TheKernel().WaitForSingle(stop, 1) == kernel::kWaitTimeout) Advance(g, engine);
  return 0;
}
// The index must equal kThreadSlot, from which AudioCreateEngine makes the thread's start address.
GUEST_STAND_IN(0, EngineThread);

// Fills the table entries that have no operation, so a guest call to one is logged with its return
// address and answered with a failure.
s32 UnusedSlot(Guest& g, u32 object) {
  QEL_LOG(PlatformLog(), log::kError, "audio: an operation the stand-in does not offer was called on {:08X} (lr {:08X})",
          object, static_cast<u32>(g.ctx.lr.u64));
  Record("UnusedSlot", {object});
  return kFailed;
}
GUEST_STAND_IN(1, UnusedSlot);

// Submix and mastering voices have no callback; they keep the defaults for the other fields.
Voice BusVoice(u32 rate, u32 channels) {
  Voice voice;
  voice.rate = rate;
  voice.channels = channels;
  return voice;
}

// A new voice object {table, engine} for `engine`, registered with `voice`.
u32 NewVoice(Guest& g, u32 engine, Voice voice) {
  const u32 object = AllocateObject(16);
  if (object == 0) return 0;
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  auto it = s.engines.find(engine);
  // An engine that is not registered, for instance one already released, gets no voice; the
  // callers turn the 0 into kFailed.
  if (it == s.engines.end()) return 0;
  g.Write<u32>(object, it->second.voice_table);
  g.Write<u32>(object + 4, engine);
  voice.engine = engine;
  s.voices[object] = std::move(voice);
  return object;
}

// References are not counted: the first release removes the engine, and a later one finds nothing
// and returns 0.
u32 EngineRelease(Guest&, u32 engine) {
  Record("AudioEngine::Release", {engine});
  u32 stop = 0;
  {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    auto it = s.engines.find(engine);
    if (it == s.engines.end()) return 0;
    stop = it->second.stop_event;
    s.engines.erase(it);
    // The voices go with their engine, without a Voice::Destroy entry in the log.
    std::erase_if(s.voices, [engine](const auto& entry) { return entry.second.engine == engine; });
  }
  // Ends the wait in EngineThread with something other than a timeout, which ends its loop.
  TheKernel().SetEvent(stop);
  return 0;
}
GUEST_STAND_IN(2, EngineRelease);

s32 EngineCreateSourceVoice(Guest& g, u32 engine, u32 out, u32 format, u32 flags, float max_ratio, u32 callback,
                            u32 sends, u32 effects) {
  if (Record("AudioEngine::CreateSourceVoice", {engine, out, format, flags, Bits(max_ratio), callback, sends, effects})) {
    return kFailed;
  }
  Voice voice;
  voice.callback = callback;
  // At least one channel, and below never zero bits, because VoiceSubmitBuffer divides by their
  // product.
  voice.channels = std::max<u32>(1, g.Read<u16>(format + 2));
  voice.rate = g.Read<u32>(format + 4);
  const u32 bits = g.Read<u16>(format + 14);
  voice.bits = bits != 0 ? bits : 16;
  const u32 object = NewVoice(g, engine, std::move(voice));
  if (object == 0) return kFailed;
  g.Write<u32>(out, object);
  return 0;
}
GUEST_STAND_IN(3, EngineCreateSourceVoice);

s32 EngineCreateSubmixVoice(Guest& g, u32 engine, u32 out, u32 channels, u32 rate, u32 flags, u32 stage, u32 sends,
                            u32 effects) {
  if (Record("AudioEngine::CreateSubmixVoice", {engine, out, channels, rate, flags, stage, sends, effects})) {
    return kFailed;
  }
  // The guest passes channels before rate, while BusVoice takes the rate first.
  const u32 object = NewVoice(g, engine, BusVoice(rate, channels));
  if (object == 0) return kFailed;
  g.Write<u32>(out, object);
  return 0;
}
GUEST_STAND_IN(4, EngineCreateSubmixVoice);

s32 EngineCreateMasteringVoice(Guest& g, u32 engine, u32 out, u32 channels, u32 rate, u32 flags, u32 device,
                               u32 effects) {
  if (Record("AudioEngine::CreateMasteringVoice", {engine, out, channels, rate, flags, device, effects})) {
    return kFailed;
  }
  const u32 object = NewVoice(g, engine, BusVoice(rate, channels));
  if (object == 0) return kFailed;
  g.Write<u32>(out, object);
  return 0;
}
GUEST_STAND_IN(5, EngineCreateMasteringVoice);

// Only logged: started voices play on and the engine's thread keeps running.
void EngineStop(Guest&, u32 engine) { Record("AudioEngine::Stop", {engine}); }
GUEST_STAND_IN(6, EngineStop);

// The output list and the effect chain are {count, address of the entries};
// entries past 16 are not recorded.
constexpr u32 kRecordedEntries = 16;

// The voice, the count and the first word of each entry (`stride` bytes
// apart) of a {count, address of the entries} record.
std::vector<u32> CountedEntries(Guest& g, u32 voice, u32 record, u32 stride) {
  std::vector<u32> args;
  args.reserve(2 + kRecordedEntries);  // one allocation (also quiets a false bounds warning of g++ 12)
  args.push_back(voice);
  if (record == 0) return args;
  const u32 count = g.Read<u32>(record);
  const u32 entries = g.Read<u32>(record + 4);
  // The full count is logged even when the entries are cut off: a count of 20 gives the voice, 20
  // and the first 16 entries.
  args.push_back(count);
  for (u32 i = 0; i < std::min(count, kRecordedEntries); ++i) args.push_back(g.Read<u32>(entries + stride * i));
  return args;
}

s32 VoiceSetOutputVoices(Guest& g, u32 voice, u32 list) {
  return Record("Voice::SetOutputVoices", CountedEntries(g, voice, list, 4)) ? kFailed : 0;
}
GUEST_STAND_IN(7, VoiceSetOutputVoices);

s32 VoiceSetEffectChain(Guest& g, u32 voice, u32 chain) {
  return Record("Voice::SetEffectChain", CountedEntries(g, voice, chain, 12)) ? kFailed : 0;
}
GUEST_STAND_IN(8, VoiceSetEffectChain);

s32 VoiceSetEffectParameters(Guest& g, u32 voice, u32 index, u32 block, u32 size, u32 operation_set) {
  std::vector<u32> args{voice, index, size, operation_set};
  // Logs whole words only, from at most 64 bytes. A size of 10 gives the words at 0 and 4 and
  // leaves out the last two bytes.
  for (u32 i = 0; i + 4 <= std::min(size, 4 * kRecordedEntries); i += 4) args.push_back(g.Read<u32>(block + i));
  return Record("Voice::SetEffectParameters", std::move(args)) ? kFailed : 0;
}
GUEST_STAND_IN(9, VoiceSetEffectParameters);

s32 VoiceSetVolume(Guest&, u32 voice, float volume, u32 operation_set) {
  return Record("Voice::SetVolume", {voice, Bits(volume), operation_set}) ? kFailed : 0;
}
GUEST_STAND_IN(10, VoiceSetVolume);

// The levels are destination-major: source channel s to destination
// channel d at levels[d * source channels + s]. Up to 8 x 8 are recorded.
s32 VoiceSetOutputMatrix(Guest& g, u32 voice, u32 destination, u32 sources, u32 destinations, u32 levels,
                         u32 operation_set) {
  std::vector<u32> args{voice, destination, sources, destinations, operation_set};
  // A larger matrix is left out entirely rather than cut short, and the limits keep the product
  // below at 64 or less. With 2 sources, the level from source 1 to destination 2 is at index 2 *
  // 2 + 1 = 5.
  if (levels != 0 && sources <= 8 && destinations <= 8) {
    for (u32 i = 0; i < sources * destinations; ++i) args.push_back(g.Read<u32>(levels + 4 * i));
  }
  return Record("Voice::SetOutputMatrix", std::move(args)) ? kFailed : 0;
}
GUEST_STAND_IN(11, VoiceSetOutputMatrix);

void VoiceDestroy(Guest&, u32 voice) {
  Record("Voice::Destroy", {voice});
  std::lock_guard lock(TheState().mutex);
  // Buffers still queued vanish with the voice and raise no BufferEnd. An unknown address is
  // ignored.
  TheState().voices.erase(voice);
}
GUEST_STAND_IN(12, VoiceDestroy);

s32 VoiceStart(Guest&, u32 voice, u32 flags, u32 operation_set) {
  if (Record("Voice::Start", {voice, flags, operation_set})) return kFailed;
  std::lock_guard lock(TheState().mutex);
  auto it = TheState().voices.find(voice);
  if (it == TheState().voices.end()) return kFailed;
  // Only the first start sets the clock. Doing so again on a playing voice would lose the time
  // since the last pass.
  if (!it->second.started) it->second.last_count = PerformanceCount();
  it->second.started = true;
  return 0;
}
GUEST_STAND_IN(13, VoiceStart);

// The descriptor: flags, audio bytes, audio data, play begin, play length,
// loop begin, loop length, loop count, context. A buffer lasts its play
// length, else its bytes at the format's sample size, plus its loops; loop
// count 255 never ends.
s32 VoiceSubmitBuffer(Guest& g, u32 voice, u32 descriptor, u32 extra) {
  std::vector<u32> args{voice};
  for (u32 i = 0; i < 9; ++i) args.push_back(g.Read<u32>(descriptor + 4 * i));
  args.push_back(extra);
  // Taken before args is moved into the log. The voice is args[0], so descriptor word n is args[n
  // + 1]; the loop count, word 7, is args[8].
  const u32 bytes = args[2], play_length = args[5], loop_length = args[7], loop_count = args[8], context = args[9];
  if (Record("Voice::SubmitBuffer", std::move(args))) return kFailed;
  std::lock_guard lock(TheState().mutex);
  auto it = TheState().voices.find(voice);
  if (it == TheState().voices.end()) return kFailed;
  Voice& v = it->second;
  // Bytes become samples per channel: 19200 bytes of 16-bit stereo are 153600 / 32 = 4800 samples.
  // A loop length of 1000 with a loop count of 2 then makes 6800.
  double samples = play_length != 0 ? play_length : static_cast<double>(bytes) * 8 / (v.channels * v.bits);
  if (loop_count == kLoopForever) {
    samples = -1;
  } else {
    samples += static_cast<double>(loop_length) * loop_count;
  }
  // An empty queue restarts the clock, so the new buffer is not charged for the time before it
  // came. With a buffer already playing, the clock must stay as it is.
  if (v.buffers.empty()) v.last_count = PerformanceCount();
  v.buffers.push_back({context, samples});
  return 0;
}
GUEST_STAND_IN(14, VoiceSubmitBuffer);

// The ratio applies to the time since the engine thread's last pass.
s32 VoiceSetFrequencyRatio(Guest&, u32 voice, float ratio, u32 operation_set) {
  if (Record("Voice::SetFrequencyRatio", {voice, Bits(ratio), operation_set})) return kFailed;
  std::lock_guard lock(TheState().mutex);
  auto it = TheState().voices.find(voice);
  if (it == TheState().voices.end()) return kFailed;
  // Zero, negative and NaN ratios all become 0, which holds the position still, so it never runs
  // backwards.
  it->second.ratio = ratio > 0 ? ratio : 0;
  return 0;
}
GUEST_STAND_IN(15, VoiceSetFrequencyRatio);

// A table of `slots` entries in guest memory, each the unused-slot stand-in
// unless listed.
u32 MakeTable(Guest& g, u32 slots, std::initializer_list<std::pair<u32, u32>> entries) {
  const u32 table = AllocateObject(4 * slots);
  if (table == 0) return 0;
  // Fills the whole table first, since the listed entries then overwrite theirs.
  for (u32 i = 0; i < slots; ++i) g.Write<u32>(table + 4 * i, StandInAddress(1));
  for (const auto& [slot, stand_in] : entries) g.Write<u32>(table + 4 * slot, StandInAddress(stand_in));
  return table;
}

}  // namespace
}  // namespace audio

s32 AudioCreateEngine(Guest& g, u32 out, u32 flags, u32 processor) {
  using namespace audio;
  if (Record("AudioCreateEngine", {out, flags, processor})) return kFailed;
  const u32 engine = AllocateObject(16);
  const u32 engine_table = MakeTable(g, kEngineSlots,
                                     {{kEngineRelease, 2},
                                      {kEngineCreateSourceVoice, 3},
                                      {kEngineCreateSubmixVoice, 4},
                                      {kEngineCreateMasteringVoice, 5},
                                      {kEngineStop, 6}});
  const u32 voice_table = MakeTable(g, kVoiceSlots,
                                    {{kVoiceSetOutputVoices, 7},
                                     {kVoiceSetEffectChain, 8},
                                     {kVoiceSetEffectParameters, 9},
                                     {kVoiceSetVolume, 10},
                                     {kVoiceSetOutputMatrix, 11},
                                     {kVoiceDestroy, 12},
                                     {kVoiceStart, 13},
                                     {kVoiceSubmitBuffer, 14},
                                     {kVoiceSetFrequencyRatio, 15}});
  const u32 stop = TheKernel().CreateEvent(true, false);
  if (engine == 0 || engine_table == 0 || voice_table == 0 || stop == 0) {
    QEL_LOG(PlatformLog(), log::kError, "audio: the engine could not be made (guest memory or events exhausted)");
    return kFailed;
  }
  g.Write<u32>(engine, engine_table);
  {
    // Must come before the thread is created: EngineThread looks the engine up once and quits if
    // it is not there.
    std::lock_guard lock(TheState().mutex);
    TheState().engines[engine] = {.stop_event = stop, .engine_table = engine_table, .voice_table = voice_table};
  }
  const u32 thread = TheKernel().CreateThread(0x4000, StandInAddress(kThreadSlot), engine, false, nullptr);
  // Creation still succeeds without the thread, so the guest can go on making and using voices.
  if (thread == 0) {
    QEL_LOG(PlatformLog(), log::kError, "audio: the engine's thread could not be started; buffers never end");
  }
  g.Write<u32>(out, engine);
  return 0;
}

s32 AudioCreateEffect(Guest& g, u32 descriptor) {
  using namespace audio;
  // The two input words are logged, not interpreted. The first word is overwritten only on
  // success.
  if (Record("AudioCreateEffect", {descriptor, g.Read<u32>(descriptor + 4), g.Read<u32>(descriptor + 8)})) {
    return kFailed;
  }
  const u32 effect = AllocateObject(16);
  if (effect == 0) return kFailed;
  g.Write<u32>(descriptor, effect);
  return 0;
}

u32 PlatformAudioQuery(Guest& g, u32 record, u32 title_record) {
  // The answer of Record is ignored, so FailCall has no effect on this routine.
  audio::Record("PlatformAudioQuery", {record, title_record});
  g.Write<u32>(record, 0);
  return 0;
}

s32 MediaCreatePlayer(Guest& g, u32 device, u32 engine, u32 parameters, u32 out) {
  using namespace audio;
  const u32 path = g.Read<u32>(parameters + offsetof(media::PlayerParameters, path));
  const std::string name = GuestText(g, path);
  // Cleared before the first possible failure, so that each failing return leaves 0 at out.
  g.Write<u32>(out, 0);
  if (Record("MediaCreatePlayer", {device, engine, parameters, out})) return kFailed;
  const u32 file = TheKernel().OpenFile(name, kernel::kGenericRead, kernel::kOpenExisting);
  if (file == kernel::kInvalidHandle) {
    QEL_LOG(PlatformLog(), log::kWarning, "media: movie \"{}\" cannot be opened", name);
    return kFailed;
  }
  const u32 player = AllocateObject(media::kPlayerSize);
  if (player == 0) {
    // No player record exists yet to own the handle, so it has to be closed here.
    TheKernel().CloseHandle(file);
    return kFailed;
  }
  QEL_LOG(PlatformLog(), log::kWarning, "media: no movie decoder; \"{}\" ends at its first frame", name);
  g.Write<u32>(player + offsetof(media::PlayerRecord, file), file);
  // The player starts out ended, so its first render answers kNoFurtherFrame.
  g.Write<u32>(player + offsetof(media::PlayerRecord, state), media::kStateEnded);
  g.Write<u32>(player + offsetof(media::PlayerRecord, frames), 0);
  g.Write<u32>(out, player);
  return 0;
}

// Neither the state nor the file changes; closing the file is left to MediaPlayerRelease.
s32 MediaPlayerStop(Guest&, u32 player, u32 flags) {
  audio::Record("MediaPlayerStop", {player, flags});
  return 0;
}

u32 MediaPlayerRelease(Guest& g, u32 player) {
  audio::Record("MediaPlayerRelease", {player});
  if (player == 0) return 0;
  // The handle is read from the player's own memory, so this must come before that memory is
  // freed.
  TheKernel().CloseHandle(g.Read<u32>(player + offsetof(media::PlayerRecord, file)));
  TheKernel().FreeHeap(player);
  return 0;
}

u32 MediaPlayerRenderFrame(Guest& g, u32 player, u32 surface, u32 elapsed) {
  audio::Record("MediaPlayerRenderFrame", {player, surface, elapsed});
  if (player == 0) return media::kNoFurtherFrame;
  auto& record = g.At<media::PlayerRecord>(player);
  // The frame count below moves only for a record whose state says playing, which
  // MediaCreatePlayer does not set.
  if (record.state != media::kStatePlaying) return media::kNoFurtherFrame;
  record.frames = record.frames + 1;
  return 0;
}
GUEST_FUNCTION(0x822EBB40, MediaPlayerRenderFrame);

// Both movie marks exist only as log entries, which lets a test check their order against the
// player's calls.
void PlatformMovieBegin(Guest&) { audio::Record("PlatformMovieBegin", {}); }
void PlatformMovieEnd(Guest&) { audio::Record("PlatformMovieEnd", {}); }

}  // namespace corvale::guest::console
