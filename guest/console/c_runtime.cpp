// Stand-ins of the title image's C runtime: text search and formatting,
// memory copies, aligned allocation, text to double and to integer, time, exit routines,
// thread and directory creation, the trigonometry and the ceiling.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "guest/console/format.h"
#include "guest/console/kernel_access.h"
#include "guest/console/platform.h"

namespace corvale::guest::console {
namespace {

// The only flag bit that BeginThread looks at; other bits in its flags argument are ignored.
constexpr u32 kCreateSuspended = 4;

// Copies a formatted text of `text.size()` units into a buffer of `room`
// units the way the bounded formatters do: the whole text and a terminator
// when it fits, else the first `room` units and no terminator. The result
// is the count, or -1 when the text was cut.
template <class Text, class Put>
s32 PutBounded(const Text& text, u32 room, Put put) {
  // With room 4, "abc" writes three units and the terminator and returns 3, "abcd" writes four
  // units without a terminator and returns 4, and "abcde" writes "abcd" and returns -1.
  const size_t n = text.size() < room ? text.size() : room;
  for (size_t i = 0; i < n; ++i) put(static_cast<u32>(i), text[i]);
  // The terminator needs a unit of its own, so it is written only when the text is strictly
  // shorter than the room; with room 0 nothing is written at all.
  if (text.size() < room) {
    put(static_cast<u32>(n), 0);
    return static_cast<s32>(text.size());
  }
  return text.size() == room ? static_cast<s32>(room) : -1;
}

}  // namespace

// The search runs on host pointers, and the distance from the start of the text turns the hit back
// into a guest address. No match gives 0, and an empty wanted text matches at once and gives the
// address of the text itself.
u32 FindSubstring(Guest& g, u32 text, u32 wanted) {
  const char* haystack = reinterpret_cast<const char*>(g.Host(text));
  const char* found = std::strstr(haystack, reinterpret_cast<const char*>(g.Host(wanted)));
  return found ? text + static_cast<u32>(found - haystack) : 0;
}

s32 FormatWideBounded(Guest& g, u32 buffer, u32 room, u32 format, u32, u32 args) {
  // A null buffer is accepted only together with a room of 0. That pair asks for the length: the
  // text is formatted, nothing is stored and its unit count is returned.
  if (format == 0 || (buffer == 0 && room != 0)) return -1;
  GuestArgList list(g.base, args);
  const std::u16string text = FormatWide(g.base, format, list);
  if (buffer == 0) return static_cast<s32>(text.size());
  // The index counts code units and each takes two bytes, so unit 3 lands at buffer + 6. Writing
  // through the guest accessor puts each unit in guest byte order.
  return PutBounded(text, room, [&](u32 i, char16_t unit) { g.Write<u16>(buffer + 2 * i, unit); });
}

// Same rules as FormatWideBounded, with one byte per unit and the narrow formatter.
s32 FormatBounded(Guest& g, u32 buffer, u32 room, u32 format, u32 args) {
  if (format == 0 || (buffer == 0 && room != 0)) return -1;
  GuestArgList list(g.base, args);
  const std::string text = FormatNarrow(g.base, format, list);
  if (buffer == 0) return static_cast<s32>(text.size());
  return PutBounded(text, room, [&](u32 i, char c) { g.Write<char>(buffer + i, c); });
}

// The unbounded form: the caller's buffer must hold the whole text and its terminator. The text is
// finished in a host string before the first byte is stored, so an argument that lies in the
// buffer is still read unchanged.
s32 Format(Guest& g, u32 buffer, u32 format, u32 args) {
  if (buffer == 0 || format == 0) return -1;
  GuestArgList list(g.base, args);
  const std::string text = FormatNarrow(g.base, format, list);
  std::memcpy(g.Host(buffer), text.c_str(), text.size() + 1);
  return static_cast<s32>(text.size());
}

u32 AlignedAlloc(Guest&, u32 size, u32 alignment) { return TheKernel().AllocateHeap(size, alignment); }

void AlignedFree(Guest&, u32 block) {
  if (block != 0) TheKernel().FreeHeap(block);
}

// Uses memmove, so overlapping ranges copy correctly. Like the C function it returns the
// destination.
u32 CopyMemory(Guest& g, u32 destination, u32 source, u32 count) {
  std::memmove(g.Host(destination), g.Host(source), count);
  return destination;
}

u32 FillMemory(Guest& g, u32 destination, s32 byte, u32 count) {
  std::memset(g.Host(destination), byte & 0xFF, count);
  return destination;
}

double TextToDouble(Guest& g, u32 text) {
  // The guest text is copied to a host string first because strtod needs a terminated host text. A
  // text that does not start with a number gives 0.
  const std::string copy = GuestText(g, text);
  return std::strtod(copy.c_str(), nullptr);
}

// Skips white space, takes one optional sign, then reads decimal digits up to the first other
// character. A text without digits gives 0.
s32 CrtStrToLong(Guest& g, u32 text) {
  u32 at = text;
  while (g.Read<u8>(at) == ' ' || (g.Read<u8>(at) >= '\t' && g.Read<u8>(at) <= '\r')) ++at;
  bool negative = false;
  if (g.Read<u8>(at) == '-' || g.Read<u8>(at) == '+') negative = g.Read<u8>(at++) == '-';
  s64 value = 0;
  for (u8 c = g.Read<u8>(at); c >= '0' && c <= '9'; c = g.Read<u8>(++at)) {
    value = value * 10 + (c - '0');
    // Holding the value at 2^31 after every digit keeps a long run of digits from overflowing the
    // 64-bit sum. The limit is 2^31 and not 2^31 - 1 because the negative side needs it:
    // "-2147483648" must come out exactly.
    if (value > s64{1} << 31) value = s64{1} << 31;  // saturates as the 32-bit long does
  }
  if (negative) value = -value;
  // Only the positive side can still be too large here: "3000000000" was held at 2147483648 and
  // becomes 2147483647.
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<s32>(value);
}

// The time is stored as 64 bits, so a non-null `out` must have eight bytes of room.
u64 Time(Guest& g, u32 out) {
  const u64 now = static_cast<u64>(std::time(nullptr));
  if (out != 0) g.Write<u64>(out, now);
  return now;
}

// Registers a guest address with the kernel; RunExitTable later runs what was registered here and
// through AtExitHost.
s32 AtExit(Guest&, u32 routine) {
  TheKernel().AddExitRoutine(routine);
  return 0;
}

s32 AtExitHost(Guest&, HostExitRoutine routine) {
  // The kernel's exit routines take a raw context and memory base, so the host routine is moved
  // into a wrapper that builds a Guest from them when it runs. The wrapper owns the routine, which
  // therefore outlives this call.
  TheKernel().AddExitRoutine([routine = std::move(routine)](PPCContext& ctx, u8* base) {
    Guest g(ctx, base);
    routine(g);
  });
  return 0;
}

void RunExitTable(Guest& g) { TheKernel().RunExitRoutines(g.ctx); }

// Returns the kernel's thread handle, 0 on failure. The id goes out only when a thread was
// created, so a failed call leaves the caller's word as it was.
u32 BeginThread(Guest& g, u32, u32 stack_size, u32 routine, u32 parameter, u32 flags, u32 id_out) {
  u32 id = 0;
  const u32 handle = TheKernel().CreateThread(stack_size, routine, parameter, (flags & kCreateSuspended) != 0, &id);
  if (handle != 0 && id_out != 0) g.Write<u32>(id_out, id);
  return handle;
}

// Reports as the C runtime does, 0 for success and -1 for failure, the reverse sense of
// CreateDirectory in the system services, which gives 1 and 0.
s32 MakeDirectory(Guest& g, u32 path) { return TheKernel().CreateDirectory(GuestText(g, path)) ? 0 : -1; }

double Sine(Guest&, double x) { return std::sin(x); }
double Cosine(Guest&, double x) { return std::cos(x); }
double ArcSine(Guest&, double x) { return std::asin(x); }
double ArcCosine(Guest&, double x) { return std::acos(x); }
double ArcTangent2(Guest&, double y, double x) { return std::atan2(y, x); }
double ArcTangent(Guest&, double x) { return std::atan(x); }
double Ceiling(Guest&, double x) { return std::ceil(x); }
double Tangent(Guest&, double x) { return std::tan(x); }
// The remainder of x / y with the sign of x.
double Remainder(Guest&, double x, double y) { return std::fmod(x, y); }

GUEST_FUNCTION(0x822dcf00, FindSubstring);
GUEST_FUNCTION(0x822dd0d8, FormatWideBounded);
GUEST_FUNCTION(0x822dd270, AlignedFree);
GUEST_FUNCTION(0x822dd288, AlignedAlloc);
GUEST_FUNCTION(0x822dd370, CopyMemory);
GUEST_FUNCTION(0x822dd990, FormatBounded);
GUEST_FUNCTION(0x822dd9a0, FillMemory);
GUEST_FUNCTION(0x822ddb38, TextToDouble);
GUEST_FUNCTION(0x822ddbf8, Format);
GUEST_FUNCTION(0x822ddc38, Time);
GUEST_FUNCTION(0x822dde20, AtExit);
GUEST_FUNCTION(0x822ddf60, BeginThread);
GUEST_FUNCTION(0x822de170, ArcSine);
GUEST_FUNCTION(0x822de238, ArcCosine);
GUEST_FUNCTION(0x822de240, ArcTangent);
GUEST_FUNCTION(0x822de328, ArcTangent2);
GUEST_FUNCTION(0x822de458, Ceiling);
GUEST_FUNCTION(0x822de498, Sine);
GUEST_FUNCTION(0x822de578, Cosine);
GUEST_FUNCTION(0x822de698, Remainder);
GUEST_FUNCTION(0x822df0c0, Tangent);
// Format is bound at two addresses, so a change to it reaches the callers of both.
GUEST_FUNCTION(0x822df290, Format);
GUEST_FUNCTION(0x822e0708, MakeDirectory);

}  // namespace corvale::guest::console
