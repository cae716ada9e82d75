#pragma once

#include <string>

#include "guest/kit/kit.h"

// Host overrides of the title's file opening: the format-text file open and
// the platform's open by path that the block stream calls.
namespace corvale::title::hooks {

using guest::Guest;
using guest::PPCContext;
using guest::u32;
using guest::u8;

inline constexpr size_t kFormatCopyRoom = 260;

// Receives the guest call of FileOpen, keeps a copy of its format text and
// runs the body; the body's result (stream slot or 0) is the result. While
// patched files are served, the stream and which front-end file it reads are
// noted for the menu item load.
void TitleFileOpen(PPCContext& ctx, u8* base);
// The stream a loader context reads (its first word is the reader, whose
// first word is the stream) and the stream's position: the offset in its
// current block plus that block's start. Both 0 without a stream.
struct MenuItemStream {
  u32 stream = 0;
  u32 position = 0;
};
MenuItemStream MenuItemStreamPosition(Guest& g, u32 loader_context);
void MenuItemLoadHook(PPCContext& ctx, u8* base);
// Receives the block stream's open request: the map_load hook site sees the
// path first, then the platform's open runs: the file handle, or 0xFFFFFFFF.
u32 FileOpenByPathHook(Guest& g, u32 path, u32 access, u32 share, u32 security, u32 disposition, u32 flags,
                       u32 template_file);

// The format text of the latest FileOpen call on this thread.
const std::string& LastFileOpenFormat();

}  // namespace corvale::title::hooks
