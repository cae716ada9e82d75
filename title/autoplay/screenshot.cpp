// The screenshot capture: a handshake between the runner, which asks and
// waits, and the guest thread that swaps, which reads the front buffer on
// the fourth swap after the request.

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "guest/kit/hook_sites.h"
#include "runtime/base/settings.h"
#include "title/autoplay/frontbuffer.h"
#include "title/autoplay/harness.h"
#include "title/autoplay/png.h"

namespace corvale::autoplay {
namespace {

constexpr std::string_view kReadbackKey = "gpu.xenos.readback_resolve";
constexpr int kSkippedSwaps = 3;
constexpr auto kSwapPatience = std::chrono::seconds(10);

// The state shared by the requesting thread and the swapping thread; lock guards every other field
// except the condition variable. The requester sets requested and skip, the swap side answers with
// done and the results.
struct Capture {
  std::mutex lock;
  std::condition_variable served;
  bool requested = false;
  int skip = 0;
  bool done = false;
  std::optional<RgbImage> image;
  std::string failure;
  std::string description;
};

Capture& State() {
  static Capture capture;
  return capture;
}

uint32_t ReadBigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Runs with c.lock held by OnSwap. The address must have 24 readable bytes, the six big-endian
// words of the fetch constant.
void Serve(Capture& c, uint32_t address) {
  c.image.reset();
  qel::kernel::GuestMemory* memory = GuestMemoryView();
  if (memory == nullptr || address == 0 || !memory->RangeHas(address, 24, qel::kernel::kProtectRead)) {
    c.failure = "no texture fetch constant at VdSwap";
    return;
  }
  std::array<uint32_t, 6> words{};
  for (size_t i = 0; i < words.size(); ++i) words[i] = ReadBigEndian(memory->GetView(address + 4 * static_cast<uint32_t>(i)));
  const FrontbufferInfo info = ParseFetchConstant(words);
  const GuestTranslator translate = [memory](uint32_t at) -> const uint8_t* {
    if (at == 0 || !memory->RangeHas(at, 1, qel::kernel::kProtectRead)) return nullptr;
    return memory->GetView(at);
  };
  std::string error;
  c.image = ReadFrontbuffer(info, translate, &error);
  c.description = DescribeFrontbuffer(info);
  // Built even when the image was read; the requester uses it only when there is no image.
  c.failure = fmt::format("{} ({}; fetch {:08X} {:08X} {:08X} {:08X} {:08X} {:08X})", error, c.description, words[0],
                          words[1], words[2], words[3], words[4], words[5]);
}

}  // namespace

void OnSwap(const uint64_t* r4) {
  if (!IsActive()) return;
  Capture& c = State();
  {
    std::lock_guard lock(c.lock);
    if (!c.requested) return;
    // A skip of 3 uses up three swaps, and the next one finds 0 and reads the buffer.
    if (c.skip > 0) {
      --c.skip;
      return;
    }
    // Cleared before serving, so one request is answered by one swap.
    c.requested = false;
    c.done = true;
    Serve(c, r4 != nullptr ? static_cast<uint32_t>(*r4) : 0);
  }
  c.served.notify_all();
}

void InstallSwapSite() {
  guest::SetHookSiteRoutine(guest::HookSiteName::kSwap,
                            [](guest::PPCContext&, guest::u8*, guest::u64* r4) { OnSwap(r4); });
}

void WakeCapture() {
  Capture& c = State();
  { const std::lock_guard hold(c.lock); }
  c.served.notify_all();
}

bool CaptureScreenshot(const std::string& name, const StopRequest& stop) {
  qel::SettingsRegistry& registry = qel::GetSettingsRegistry();
  std::optional<std::string> restore;
  if (qel::Expected<qel::SettingBase*> readback = registry.Find(kReadbackKey); readback) {
    // Remembered only if the value was really changed, so a setting that was already full is left
    // alone.
    const std::string before = (*readback)->GetText();
    // At the command line's layer, which no other source shadows.
    if (before != "full" && registry.SetText(qel::kLayerCommandLine, kReadbackKey, "full")) restore = before;
  }

  Capture& c = State();
  std::optional<RgbImage> image;
  std::string failure;
  std::string description;
  {
    std::unique_lock lock(c.lock);
    c.requested = true;
    c.skip = kSkippedSwaps;
    // Clears the answer to an earlier request, which would otherwise end the wait at once.
    c.done = false;
    c.served.wait_until(lock, std::chrono::steady_clock::now() + kSwapPatience,
                        [&] { return c.done || stop.Requested(); });
    if (c.done) {
      image = std::move(c.image);
      // A moved-from optional still holds a value, so it is emptied explicitly.
      c.image.reset();
      failure = c.failure;
      description = c.description;
    } else {
      // Withdraws the request, so that a later swap does not read the buffer for nobody.
      c.requested = false;
      failure = "no frame presented within 10 s";
    }
  }
  // Comes before the returns below, so the setting goes back after a failed capture too.
  if (restore) (void)registry.SetText(qel::kLayerCommandLine, kReadbackKey, *restore);

  if (!image) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "autoplay: screenshot {} failed: {}", name, failure);
    return false;
  }
  // The lock is released by now, so encoding and writing do not hold up the swapping thread.
  const std::filesystem::path folder = ScreenshotFolder();
  const std::filesystem::path path = folder / (name + ".png");
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // a failure shows as the write's
  if (!WritePng(path, *image)) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "autoplay: cannot write {}", path.string());
    return false;
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: screenshot {} ({}) -> {}", name, description, path.string());
  return true;
}

}  // namespace corvale::autoplay
