#pragma once

// The text style record and the text draw state of a text block.

#include "guest/kit/kit.h"

namespace corvale::guest::render {

namespace text_style {
inline constexpr u32 kFlags = 0;
inline constexpr u32 kFresh1 = 0x01, kShadow = 0x04, kFresh8 = 0x08, kStoreSize = 0x10, kMasked = 0x20;
inline constexpr u32 kString = 4;  // UTF-16, 0-terminated, or 0
inline constexpr u32 kAnchor = 8;  // 1..9
inline constexpr u32 kWord = 12;
inline constexpr u32 kShadowColour = 16;
inline constexpr u32 kPlaceholderOff = 36;
inline constexpr u32 kPlaceholder = 40;  // object handle
inline constexpr u32 kRect = 44;         // four f32
inline constexpr u32 kStoredWidth = 60, kStoredHeight = 64;
inline constexpr u32 kStoredLines = 68;  // s32
inline constexpr u32 kPageGlyphs = 72;   // four u16
inline constexpr u32 kTransform = 80;
inline constexpr u32 kQuadValue = 144;
inline constexpr u32 kScaleX = 148, kScaleY = 152;
inline constexpr u32 kShadowOffset = 156;
inline constexpr u32 kMaskCharacter = 160;  // u16
}  // namespace text_style

namespace text_draw_state {
inline constexpr u32 kWordA = 0, kWordB = 4, kFont = 8, kStyle = 12;
inline constexpr u32 kTransform = 16;
inline constexpr u32 kCentred = 80, kRightAligned = 81;  // u8
inline constexpr u32 kGlyphsDrawn = 84;
inline constexpr u32 kCleared88 = 88;
inline constexpr u32 kBaseline = 96;
inline constexpr u32 kBlockWidth = 100, kBlockHeight = 104;
inline constexpr u32 kUnitX = 108, kUnitY = 112;
inline constexpr u32 kCleared116 = 116;
inline constexpr u32 kLines = 120;  // {f32 width, f32 height} per line
inline constexpr u32 kLineRoom = 128;
inline constexpr u32 kLineIndex = 1144, kLineCount = 1148;
inline constexpr u32 kFlag1 = 5248, kFlag8 = 5284;  // u8
inline constexpr u32 kCleared5264 = 5264, kCleared5268 = 5268;
inline constexpr u32 kOrigin = 5300, kPen = 5308;
inline constexpr u32 kStyleWord = 5316;
inline constexpr u32 kPageOpen = 5320;  // four u8
inline constexpr u32 kPageBatches = 5324;
inline constexpr u32 kInlineCount = 6156;
inline constexpr u32 kInlineObjects = 6160;
inline constexpr u32 kInlineRoom = 128;
inline constexpr u32 kInlineData = 6672;  // 8 bytes each; a second table 1024 bytes on
}  // namespace text_draw_state

}  // namespace corvale::guest::render
