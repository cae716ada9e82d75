// A video playing on a texture: the stream is opened on the first update,
// then a ring of five decode buffers is kept fed, one request at a time, and
// the displayed frame follows the decoder. The decoder is the stream's +4,
// reached through its virtual table.
#include "guest/kit/kit.h"
#include "guest/platform/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kFlags = 4;
inline constexpr u32 kStopped = 0x00001000;
inline constexpr u32 kOpenOption = 300;  // u8
inline constexpr u32 kPlaybackParams = 304;
inline constexpr u32 kStreaming = 488;
inline constexpr u32 kOpenParams = 492;
inline constexpr u32 kState = 556;
inline constexpr u32 kNotStarted = 1;
inline constexpr u32 kUpdateWanted = 560;  // u8
inline constexpr u32 kOpenFailed = 562;    // u8
inline constexpr u32 kLastBuffer = 828;
inline constexpr u32 kEndPending = 832;  // u8
inline constexpr u32 kStream = 836;
inline constexpr u32 kFirstIds = 844, kSecondIds = 864;
inline constexpr u32 kShownIndex = 884;
inline constexpr u32 kDisplayIndex = 888;  // s32, -1 before the first frame
inline constexpr u32 kDecodeIndex = 892;
inline constexpr u32 kRingSlots = 5;

// Stream fields and the decoder's slots.
inline constexpr u32 kStreamDecoder = 4, kStreamFlags = 8;
inline constexpr u32 kDecodingStarted = 0x4, kStreamFinished = 0x8;
inline constexpr u32 kSlotStart = 17, kSlotSubmit = 19, kSlotStatus = 23;
inline constexpr u32 kSlotFrameShown = 1;

// The decode request and the decoder's status record.
inline constexpr u32 kRequestSize = 36, kRequestSecond = 4, kRequestFirst = 8, kRequestIndex = 32;
inline constexpr u32 kLastFrame = 0x00000040;
inline constexpr u32 kStatusFrame = 0, kStatusState = 4;
inline constexpr u32 kLastAcceptingState = 2;

u32 Advance(u32 index) { return index + 1 == kRingSlots ? 0 : index + 1; }
u32 RingOf(s32 value) {
  const s32 r = value % static_cast<s32>(kRingSlots);
  return static_cast<u32>(r < 0 ? r + static_cast<s32>(kRingSlots) : r);
}

// Advances the decode index and fills the request for its slot.
u32 NextRequest(Guest& g, u32 object, u32 request) {
  const u32 index = Advance(g.Read<u32>(object + kDecodeIndex));
  g.Write<u32>(object + kDecodeIndex, index);
  for (u32 i = 0; i < kRequestSize; i += 4) g.Write<u32>(request + i, 0);
  g.Write<u32>(request + kRequestSecond, g.Read<u32>(object + kSecondIds + 4 * index));
  g.Write<u32>(request + kRequestFirst, g.Read<u32>(object + kFirstIds + 4 * index));
  g.Write<u32>(request + kRequestIndex, index);
  return index;
}

// Advances the display index; unless the texture was stopped, the new frame
// is shown.
void ShowNextFrame(Guest& g, u32 object) {
  const u32 index = RingOf(g.Read<s32>(object + kDisplayIndex) + 1);
  g.Write<u32>(object + kDisplayIndex, index);
  if ((g.Read<u32>(object + kFlags) & kStopped) != 0) return;
  g.Write<u8>(object + kUpdateWanted, 0);
  g.Write<u32>(object + kShownIndex, index);
  g.CallVirtual(object, kSlotFrameShown);
}

void OrStreamFlags(Guest& g, u32 stream, u32 bits) {
  g.Write<u32>(stream + kStreamFlags, g.Read<u32>(stream + kStreamFlags) | bits);
}

// The stream's decoder, or 0 (logged once) when the stream or its decoder
// is missing: nothing can be asked of it then.
u32 DecoderOf(Guest& g, u32 stream) {
  const u32 decoder = stream != 0 ? g.Read<u32>(stream + kStreamDecoder) : 0;
  if (decoder == 0) GUEST_LOG_ONCE(kWarning, "corvale: a video texture has no stream or decoder; it is not updated");
  return decoder;
}

}  // namespace

// (videoTexture) one update step.
void VideoTextureUpdate(Guest& g, u32 object) {
  if ((g.Read<u32>(object + kFlags) & kStopped) != 0 || g.Read<u8>(object + kUpdateWanted) == 0) return;
  const u32 stream = g.Read<u32>(object + kStream);
  GuestFrame frame(g, kRequestSize + 12);
  const u32 request = frame.Locals();
  const u32 status = request + kRequestSize + 4;

  if (g.Read<u8>(object + kEndPending) != 0) {
    if (stream == 0 || g.Read<u32>(stream + kStreamDecoder) == 0) return;
    const u32 decoder = g.Read<u32>(stream + kStreamDecoder);
    g.CallVirtual(decoder, kSlotStatus, status);
    if (g.Read<u32>(status + kStatusState) == 0) OrStreamFlags(g, stream, kStreamFinished);
    return;
  }

  if (g.Read<u32>(object + kState) == kNotStarted) {
    if (stream == 0) {
      DecoderOf(g, stream);
      return;
    }
    if (g.Call(guest::platform::routine::MediaStreamOpen, stream, g.Read<u8>(object + kOpenOption), object + kOpenParams) < 0) {
      g.Write<u8>(object + kOpenFailed, 1);
      return;
    }
    const u32 decoder = DecoderOf(g, stream);
    if (decoder == 0) return;
    NextRequest(g, object, request);
    if (g.Read<u32>(object + kStreaming) == 0) {
      // A single frame: the first request is the last.
      g.Write<u32>(request, kLastFrame);
      g.Write<u8>(object + kEndPending, 1);
      g.CallVirtual(decoder, kSlotSubmit, request, 0u, 0u, 0u, 1u, 64u);
    } else {
      g.CallVirtual(decoder, kSlotSubmit, request, 0u, 0u, 0u, 0u, 0u);
      ShowNextFrame(g, object);
    }
    g.CallVirtual(decoder, kSlotStart, 0u, 0u);
    OrStreamFlags(g, stream, kDecodingStarted);
    g.Call(guest::platform::routine::MediaStreamApplyParams, stream, object + kPlaybackParams);
    return;
  }

  const u32 decoder = DecoderOf(g, stream);
  if (decoder == 0) return;
  g.Write<u32>(status + kStatusFrame, 0);
  g.Write<u32>(status + kStatusState, 0);
  g.CallVirtual(decoder, kSlotStatus, status);
  const u32 current = RingOf(g.Read<s32>(status + kStatusFrame));
  if (g.Read<u32>(status + kStatusState) <= kLastAcceptingState) {
    const u32 index = NextRequest(g, object, request);
    if (g.Read<u32>(object + kFirstIds + 4 * index) == g.Read<u32>(object + kLastBuffer)) {
      g.Write<u32>(request, kLastFrame);
      g.Write<u8>(object + kEndPending, 1);
    }
    if (g.Read<u32>(request + kRequestSecond) != 0) g.CallVirtual(decoder, kSlotSubmit, request, 0u, 0u, 0u, 0u, 0u);
  }
  if (g.Read<u32>(object + kStreaming) != 0 && RingOf(g.Read<s32>(object + kDisplayIndex) + 1) != current) {
    ShowNextFrame(g, object);
  }
}
GUEST_FUNCTION(0x821065B0, VideoTextureUpdate);

}  // namespace corvale::guest::render
