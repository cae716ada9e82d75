#pragma once

// Movie playback and the two ways a movie is requested: the play-movie script
// action and its network message.

#include "guest/app/app.h"

namespace corvale::guest::app {

// The play-movie message that the action sends to the peers and a peer applies.
struct PlayMovieMessage {
  be<u32> vtable;
  char name[40];        // +4
  u8 skippable;         // +44
  u8 pad45[3];
  be<u32> source_handle;  // +48: object whose field +88 is the cue-sequence source
  be<u32> parameter;      // +52
  be<float> float_parameter;  // +56
  be<u32> word60;
};
GUEST_SIZE(PlayMovieMessage, 64);
GUEST_OFFSET(PlayMovieMessage, skippable, 44);
GUEST_OFFSET(PlayMovieMessage, source_handle, 48);
GUEST_OFFSET(PlayMovieMessage, float_parameter, 56);

// The play-movie script action, the fields it uses.
struct PlayMovieAction {
  u8 head[12];
  char text[40];           // +12: the peers' name; the local name's format without an element
  be<u32> name_element;    // +52: an element whose description is the local name
  u8 skippable;            // +56
  u8 pad57[3];
  be<s32> source_mode;     // +60
  be<u32> object_handle;   // +64: mode 1
  be<u32> field_handle;    // +68: mode 2
  WorldKey key;            // +72: mode 3
  be<u32> sequence_element;  // +80
  be<u32> float_element;     // +84
  be<u32> index_elements[2];  // +88, +92: modes 4 to 6
};
GUEST_SIZE(PlayMovieAction, 96);
GUEST_OFFSET(PlayMovieAction, name_element, 52);
GUEST_OFFSET(PlayMovieAction, source_mode, 60);
GUEST_OFFSET(PlayMovieAction, key, 72);
GUEST_OFFSET(PlayMovieAction, sequence_element, 80);
GUEST_OFFSET(PlayMovieAction, index_elements, 88);

// PlayMovie's results.
namespace movie_result {
inline constexpr s32 kOpenFailed = 0;
inline constexpr s32 kEnded = 1;
inline constexpr s32 kSkipped = 2;
inline constexpr s32 kInterrupted = 3;
}  // namespace movie_result

s32 PlayMovie(Guest& g, u32 state, u32 name, u8 skippable, u32 source, u32 key, u32 parameter, float float_parameter);
void ApplyPlayMovieMessage(Guest& g, u32 message, u32 stream);
float ExecutePlayMovieAction(Guest& g, u32 action);

namespace movie {

inline constexpr u32 kPadSkipByte = 965;
}  // namespace movie

}  // namespace corvale::guest::app
