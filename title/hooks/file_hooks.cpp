/*
 * Wraps three of the title's file routines so that the quit module can follow which files are
 * opened and swap in patched ones. The two opens normalize the path and report it, and the open by
 * path may also replace it with a redirect before the platform call. The menu item load reports
 * where in its stream an item began, together with the id found in the caller's slot afterwards.
 * The latest format text is kept per thread, so opens on different threads do not mix.
 */
#include "title/hooks/file_hooks.h"

#include "guest/core/archive.h"
#include "guest/core/stream.h"
#include "guest/kit/hook_sites.h"
#include "runtime/base/log.h"
#include "runtime/base/thread_local.h"
#include "guest/console/kernel_access.h"
#include "guest/console/platform.h"
#include "title/hooks/quit.h"
#include "title/quit/redirect.h"

#include <cstring>

namespace corvale::title::hooks {

namespace {

qel::log::LogCategory g_hooks_log("title.hooks", "Host overrides of the title");

constinit qel::platform::ThreadLocal<std::string> t_last_format;

}  // namespace

const std::string& LastFileOpenFormat() { return t_last_format.Get(); }

void TitleFileOpen(PPCContext& ctx, u8* base) {
  const u32 format = ctx.r3.u32;
  std::string& last_format = t_last_format.Get();
  // Cleared even for a null format, so an earlier call's text is not reported for this one.
  last_format.clear();
  if (format != 0) {
    const char* text = reinterpret_cast<const char*>(base + format);
    for (size_t i = 0; i < kFormatCopyRoom && text[i] != 0; ++i) last_format.push_back(text[i]);
  }
  const std::string normalized = corvale::quit::NormalizeTitlePath(last_format);
  guest::RunBody<guest::core::FileOpen>(ctx, base);
  // By now r3, the format address on entry, holds the body's result.
  corvale::quit::NoteTitleFileOpened(normalized, ctx.r3.u32);
}
HOST_OVERRIDE(0x82098860, TitleFileOpen);

MenuItemStream MenuItemStreamPosition(Guest& g, u32 loader_context) {
  const u32 reader = loader_context != 0 ? g.Read<u32>(loader_context) : 0;
  const u32 stream = reader != 0 ? g.Read<u32>(reader) : 0;
  if (stream == 0) return {};
  const u32 block = g.Read<u32>(stream + 12);
  // The block starts form a table of words at stream + 20: with block 2, offset 0x10 and a word of
  // 0x8000 at stream + 28, the position is 0x8010.
  return {stream, g.Read<u32>(stream + 16) + g.Read<u32>(stream + 20 + 4 * block)};
}

void MenuItemLoadHook(PPCContext& ctx, u8* base) {
  if (!corvale::quit::RedirectActive()) {
    guest::RunBody<guest::core::CreateObjectFromStream>(ctx, base);
    return;
  }
  guest::Guest g(ctx, base);
  // The slot address and the position are taken before the body runs, since the body may overwrite
  // the argument registers and move the stream on. The id is read afterwards, once the body has
  // had the chance to store it.
  const u32 id_slot = ctx.r6.u32;
  const auto [stream, position] = MenuItemStreamPosition(g, ctx.r3.u32);
  guest::RunBody<guest::core::CreateObjectFromStream>(ctx, base);
  if (stream == 0 || id_slot == 0) return;
  corvale::quit::NoteMenuItemLoaded(stream, position, guest::Guest(ctx, base).Read<u32>(id_slot));
}
HOST_OVERRIDE(0x82099640, MenuItemLoadHook);

u32 FileOpenByPathHook(Guest& g, u32 path, u32 access, u32 share, u32 security, u32 disposition, u32 flags,
                       u32 template_file) {
  guest::CallHookSite(g.ctx, g.base, guest::HookSiteName::kMapLoad, path);
  if (path != 0) {
    // The title's paths are short; a longer text is read as its first 260 bytes.
    const char* text = reinterpret_cast<const char*>(g.Host(path));
    const std::string normalized = corvale::quit::NormalizeTitlePath(std::string_view(text, ::strnlen(text, 260)));
    corvale::quit::NoteTitlePathOpened(normalized);
    if (normalized.size() > 3 && normalized.ends_with(".map")) {
      QEL_LOG(g_hooks_log, qel::log::kInfo, "corvale: loading {}", normalized);
    }
    if (const auto patched = corvale::quit::FindRedirect(normalized)) {
      QEL_LOG(g_hooks_log, qel::log::kDetail, "corvale_quit: {} -> patch:", normalized);
      // From here on path is the guest address of the redirect's text, so a failed open below logs
      // the patched path.
      path = *patched;
    }
  }
  const u32 file =
      corvale::guest::console::CreateFile(g, path, access, share, security, disposition, flags, template_file);
  if (file == 0xFFFFFFFF) {
    QEL_LOG(g_hooks_log, qel::log::kDetail, "corvale: cannot open \"{}\"",
            corvale::guest::console::GuestText(g, path));
  }
  return file;
}
HOST_OVERRIDE(0x82268A50, FileOpenByPathHook);

}  // namespace corvale::title::hooks
