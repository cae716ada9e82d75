/*
 * Implements the support that the Vulkan tests share: a watchdog thread, a log sink that stores
 * lines, and the fixture that makes a lavapipe instance and device. The fixture's TearDown reads
 * the captured lines, which turns a validation message into a test failure.
 */
#include "gpu/vulkan/tests/lavapipe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gpu/vulkan/vulkan_log.h"

// Under the thread sanitizer: the driver and the validation layer are not
// instrumented, and their threads synchronize in ways the sanitizer cannot
// see (their own fences and locks freed after the last use it saw). Races
// with a frame in either library are theirs, not ours.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libvulkan_lvp.so\n"
         "race:libVkLayer_khronos_validation.so\n";
}

namespace qel::gpu::vulkan::testing {

Watchdog::Watchdog(int seconds)
    : thread_([this, seconds] {
        // The predicate covers spurious wakeups and a finish that came before the wait began.
        std::unique_lock lock(lock_);
        if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
          std::fprintf(stderr, "%s: the test ran longer than %d s (a wait that never ends?)\n",
                       ::testing::UnitTest::GetInstance()->current_test_info()->name(), seconds);
          std::abort();
        }
      }) {}

Watchdog::~Watchdog() {
  {
    // Set under the lock so the waiting thread can't miss the change between its test and its
    // sleep; the join then keeps the members alive until it has left.
    std::lock_guard lock(lock_);
    finished_ = true;
  }
  done_.notify_all();
  thread_.join();
}

// Installs itself and keeps the old sink and both levels, which the destructor puts back.
LogCapture::LogCapture() : previous_(log::SetSink(this)), gpu_level_(g_log.GetLevel()), ui_level_(g_ui_log.GetLevel()) {
  g_log.SetLevel(log::kDetail);
  g_ui_log.SetLevel(log::kDetail);
}

LogCapture::~LogCapture() {
  log::SetSink(previous_);
  g_log.SetLevel(gpu_level_);
  g_ui_log.SetLevel(ui_level_);
}

void LogCapture::Write(const log::LogCategory& category, int level, std::string_view message) {
  // Other threads may log while a test reads, hence the lock here and in each reader.
  std::lock_guard lock(lock_);
  lines_.push_back({std::string(category.Name()), level, std::string(message)});
}

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard lock(lock_);
  return lines_;
}

bool LogCapture::Has(std::string_view category, int level, std::string_view message) const {
  std::lock_guard lock(lock_);
  for (const LogLine& line : lines_) {
    if (line.category == category && line.level == level && line.message == message) return true;
  }
  return false;
}

std::vector<std::string> LogCapture::DebugMessages() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> out;
  for (const LogLine& line : lines_) {
    // Information from the loader has the same prefix, so the level filter keeps it from failing
    // tests.
    if (line.category == "gpu" && line.message.starts_with("Vulkan ") && line.level >= log::kWarning) {
      out.push_back(line.message);
    }
  }
  return out;
}

void LogCapture::Clear() {
  std::lock_guard lock(lock_);
  lines_.clear();
}

void LavapipeTest::SetUp() {
  if (!SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
  VulkanApiInstance::Options options;
  options.validation = true;
  instance_ = VulkanApiInstance::Create(options);
  ASSERT_TRUE(instance_);
  const std::vector<VkPhysicalDevice> devices = instance_->EnumeratePhysicalDevices();
  ASSERT_EQ(devices.size(), 1u);
  device_ = VulkanLogicalDevice::Create(*instance_, devices[0], true, false, settings_);
  ASSERT_TRUE(device_);
}

void LavapipeTest::TearDown() {
  // The device goes before the instance that made it, and the messages are read last so that those
  // raised by destruction count.
  device_.reset();
  instance_.reset();
  EXPECT_EQ(log_.DebugMessages(), std::vector<std::string>());
}

}  // namespace qel::gpu::vulkan::testing
