#pragma once

// Test support: the Vulkan device of tests is lavapipe, chosen explicitly,
// with the validation layer on and every log line captured, so that a test
// fails on any validation message.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_instance.h"
#include "gpu/vulkan/vulkan_settings.h"
#include "runtime/base/log.h"

namespace qel::gpu::vulkan::testing {

using gpu::testing::SelectLavapipe;

struct LogLine {
  std::string category;
  int level;
  std::string message;
};

// Captures every log line while it lives, with the "gpu" and "ui" categories
// at level 2.
class LogCapture : public log::LogSink {
 public:
  LogCapture();
  ~LogCapture() override;
  void Write(const log::LogCategory& category, int level, std::string_view message) override;

  std::vector<LogLine> Lines() const;
  bool Has(std::string_view category, int level, std::string_view message) const;
  // Lines of the "gpu" category that the debug messenger wrote.
  std::vector<std::string> DebugMessages() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<LogLine> lines_;
  log::LogSink* previous_;
  int gpu_level_;
  int ui_level_;
};

// Ends the test program when a test runs longer than it may (a wait on a
// fence that will never signal), so that a fault fails instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(int seconds);
  ~Watchdog();

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

// An instance and a GPU-emulation device on lavapipe with validation on;
// fails the test on any debug message. Skips when lavapipe is missing.
class LavapipeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Generous: the fault-injection sweeps set the context up two hundred
  // times (about 40 s of processor time in lavapipe) and may share the
  // machine with the rest of the suite; still below the test run's own
  // 300 s limit, so a wait that never ends is named here first.
  Watchdog watchdog_{280};
  LogCapture log_;
  VulkanSettings settings_;
  std::unique_ptr<VulkanApiInstance> instance_;
  std::unique_ptr<VulkanLogicalDevice> device_;
};

}  // namespace qel::gpu::vulkan::testing
