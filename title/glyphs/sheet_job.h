#pragma once

// The drawing of a keyboard-and-mouse sheet, done on a worker thread of its
// own: the game's captured sheet, magnified, with the bound keys painted over
// it, made into texture bytes and published in the drawn-sheet slot that the
// per-frame step reads. Optionally a picture of each sheet goes to a folder.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "title/autoplay/frontbuffer.h"
#include "title/glyphs/sheet_drawing.h"

namespace corvale::glyphs {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// What the worker publishes and the per-frame step reads, under `lock`.
struct DrawnSheet {
  std::mutex lock;
  SharedBytes sheet;       // the last drawn sheet's texture bytes
  SheetLayout slots;       // the cells it was drawn from
  SharedBytes drawn_from;  // the captured game sheet it was drawn from (by identity)
  bool drawing = false;    // set by the step before it starts a job, cleared only by the job
};
DrawnSheet& GetDrawnSheet();

struct SheetJob {
  SheetLayout slots;
  SharedBytes captured;             // the game's sheet, 0x56000 bytes
  std::vector<uint8_t> font_bytes;  // empty: the built-in pixel font
  std::string dump_folder;          // empty: no picture
};

// The worker's whole work on the calling thread: draw, publish, clear the
// drawing flag.
void RunSheetJob(std::unique_ptr<SheetJob> job);
// Runs the job on a new detached thread. When no thread can be made the
// drawing flag is cleared (a later frame tries again) and false comes back.
bool StartSheetJob(std::unique_ptr<SheetJob> job);

// The sheet as a person looks at it: level 0 of the texture, 512 x 512,
// each pixel over a grey of 80.
autoplay::RgbImage SheetPicture(std::span<const uint8_t> texture);

// Pictures are numbered from 1 for the life of the process; back to 0.
void ResetPictureCounterForTesting();
// How StartSheetJob makes its thread (null: a detached std::thread); a
// starter that throws std::system_error stands for a system out of threads.
using SheetThreadStarter = void (*)(std::unique_ptr<SheetJob> job);
SheetThreadStarter SetSheetThreadStarterForTesting(SheetThreadStarter starter);
}  // namespace corvale::glyphs
