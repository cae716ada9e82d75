/*
 * Stands in for five of the title's functions: each hook gets the guest registers and memory and
 * decides whether and how the replaced body runs. Movie playback is settled here from skip_intro
 * and the name in r4. The other four hand their body to load_waits or resume, which do the work
 * around it.
 */
#include "title/hooks/title_op_hooks.h"

#include <array>
#include <cstring>

#include "guest/script/model/model.h"
#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "title/hooks/load_waits.h"
#include "title/hooks/replaced_bodies.h"
#include "title/hooks/resume.h"

namespace corvale::title::hooks {

namespace {

constexpr std::array<std::string_view, 4> kIntroMovies = {"LEGAL", "Tarrow_Logo", "Pellam_Logo", "DOLBY"};

// Changes A to Z only and does not depend on the locale; other bytes pass through as they are.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ReadMovieName(const guest::u8* base, guest::u32 address) {
  if (address == 0) return {};
  const char* text = reinterpret_cast<const char*>(base + address);
  // strnlen stops after 64 bytes, so a name without an ending zero cannot make the read run on.
  return std::string(text, strnlen(text, kMovieNameMax));
}

bool IsIntroMovie(std::string_view name) {
  for (std::string_view intro : kIntroMovies) {
    if (EqualsIgnoringAsciiCase(name, intro)) return true;
  }
  return false;
}

void PlayMovieHook(guest::PPCContext& ctx, guest::u8* base) {
  const std::string name = ReadMovieName(base, ctx.r4.u32);
  if (GetSettings().skip_intro.Get() && !name.empty() && IsIntroMovie(name)) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale: skip_intro: skipped movie {}", name);
    // r3 carries the result to the guest caller, which sees 1 as if the body had returned it.
    ctx.r3.u64 = 1;
    return;
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale: playing movie {}", name);
  PlayMovieBody(ctx, base);
  // The name was copied before the body ran, so this line is right even if the body changes r4 or
  // the guest text. r3 now holds the body's result.
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale: movie {} returned {}", name, ctx.r3.u32);
}
// The same address as kPlayMovieAddress in the header; the two must change together.
HOST_OVERRIDE(0x8225D958, PlayMovieHook);

void SaveWaitQuery(guest::PPCContext& ctx, guest::u8* base) {
  load_waits::SaveWaitQuery(ctx, base, &guest::RunBody<guest::script::GetMinimumWaitTime>);
}
HOST_OVERRIDE(0x8216C8C0, SaveWaitQuery);

void SaveMessageHoldHook(guest::PPCContext& ctx, guest::u8* base) {
  load_waits::SaveMessageHold(ctx, base, &SaveMessageHoldBody);
}
HOST_OVERRIDE(0x821672B0, SaveMessageHoldHook);

void SaveGameOpHook(guest::PPCContext& ctx, guest::u8* base) { resume::SaveGameOp(ctx, base, &SaveGameOpBody); }
HOST_OVERRIDE(0x82235138, SaveGameOpHook);

void LoadMapOp_Execute(guest::PPCContext& ctx, guest::u8* base) { resume::LoadMapOp(ctx, base, &LoadMapOpBody); }
HOST_OVERRIDE(0x82183918, LoadMapOp_Execute);

}  // namespace corvale::title::hooks
