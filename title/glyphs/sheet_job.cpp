/*
 * Draws one keyboard-and-mouse sheet on a separate thread and publishes it. StartSheetJob gives
 * the job away to a starter, which runs RunSheetJob; that reads, draws and encodes with no lock
 * held, then fills the one DrawnSheet under its lock. The caller has raised the drawing flag
 * beforehand, and it comes down again with the published result or in the failure path here.
 */
#include "title/glyphs/sheet_job.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/base/log.h"
#include "title/autoplay/png.h"
#include "title/glyphs/font.h"
#include "title/glyphs/sheet.h"

namespace corvale::glyphs {

namespace {

constexpr int32_t kKbmSheetSide = 512;
constexpr uint32_t kBackgroundGrey = 80;

std::atomic<uint32_t> g_pictures{0};

void StartDetachedThread(std::unique_ptr<SheetJob> job) { std::thread(RunSheetJob, std::move(job)).detach(); }

SheetThreadStarter g_start_thread = &StartDetachedThread;

void DumpPicture(const std::string& folder_text, std::span<const uint8_t> texture) {
  // The setting's text is in the file system's narrow code page.
  const std::filesystem::path folder(folder_text);
  const autoplay::RgbImage picture = SheetPicture(texture);
  std::error_code ignored;
  // A failure lands in the error code; thrown out of the detached thread, it would end the
  // process.
  std::filesystem::create_directories(folder, ignored);
  // fetch_add returns the old count, so numbering starts at 1 and jobs that dump at the same time
  // still get different file names.
  const uint32_t number = g_pictures.fetch_add(1) + 1;
  const std::filesystem::path file = folder / fmt::format("prompts-{}.png", number);
  if (autoplay::WritePng(file, picture)) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: wrote {}", file.string());
  }
}

}  // namespace

DrawnSheet& GetDrawnSheet() {
  static DrawnSheet drawn;
  return drawn;
}

autoplay::RgbImage SheetPicture(std::span<const uint8_t> texture) {
  const Image image = ReadKbmSheet(texture);
  autoplay::RgbImage picture;
  picture.width = kKbmSheetSide;
  picture.height = kKbmSheetSide;
  picture.format = 0;
  picture.tiled = false;
  picture.pixels.resize(size_t{kKbmSheetSide} * kKbmSheetSide * 3);
  for (int32_t y = 0; y < kKbmSheetSide; ++y) {
    for (int32_t x = 0; x < kKbmSheetSide; ++x) {
      const uint8_t* p = image.At(x, y);
      const uint32_t a = p[3];
      uint8_t* out = picture.pixels.data() + (size_t{static_cast<uint32_t>(y)} * kKbmSheetSide + x) * 3;
      // The 127 rounds to the nearest value: white at alpha 128 gives (32640 + 10160 + 127) / 255
      // = 168, where plain division would give 167.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((p[c] * a + (255 - a) * kBackgroundGrey + 127) / 255);
    }
  }
  return picture;
}

void RunSheetJob(std::unique_ptr<SheetJob> job) {
  const Font font = job->font_bytes.empty() ? Font() : LoadFontFace(job->font_bytes);
  // The span only borrows the bytes; the job's shared pointer keeps them alive until this function
  // returns.
  const Image game =
      ReadGameSheet(job->captured ? std::span<const uint8_t>(*job->captured) : std::span<const uint8_t>());
  Image sheet;
  DrawSheet(sheet, game, job->slots, font, 2);
  auto texture = std::make_shared<const std::vector<uint8_t>>(BuildSheetTexture(sheet));
  if (!job->dump_folder.empty()) DumpPicture(job->dump_folder, *texture);

  DrawnSheet& drawn = GetDrawnSheet();
  // Taken after the slow work, so a reader waits for a few assignments and not for a drawing.
  std::lock_guard lock(drawn.lock);
  drawn.sheet = std::move(texture);
  drawn.slots = job->slots;
  drawn.drawn_from = job->captured;
  drawn.drawing = false;
}

bool StartSheetJob(std::unique_ptr<SheetJob> job) {
  try {
    // The job is given up here even when the starter throws, so another try needs a new one.
    g_start_thread(std::move(job));
    return true;
  } catch (const std::system_error& error) {
    // Left set, the flag would stop every later drawing.
    {
      DrawnSheet& drawn = GetDrawnSheet();
      std::lock_guard lock(drawn.lock);
      drawn.drawing = false;
    }
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale_glyphs: cannot start the sheet drawing: {}", error.what());
    return false;
  }
}

void ResetPictureCounterForTesting() { g_pictures = 0; }

SheetThreadStarter SetSheetThreadStarterForTesting(SheetThreadStarter starter) {
  return std::exchange(g_start_thread, starter ? starter : &StartDetachedThread);
}

}  // namespace corvale::glyphs
