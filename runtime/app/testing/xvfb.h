#pragma once

// A private X server for tests that need real windows.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "runtime/base/error.h"

namespace qel::app::testing {

// Xvfb on a display number it picks itself (so tests running side by side
// never share one). While it lives, DISPLAY names it and SDL uses its X11
// video driver with the software renderer, so frames can be read back, and
// shows them through the X server's shared memory: SDL would otherwise
// upload every frame to an OpenGL texture of Mesa's software rasteriser,
// which it takes for a GPU (a third of the time of a test drawing frame
// after frame).
class XvfbDisplay {
 public:
  // Starts the server; an error saying why when Xvfb is not installed or did
  // not come up within a few seconds (tests then skip with that message).
  static Expected<std::unique_ptr<XvfbDisplay>> Start(int width = 1280, int height = 720);
  // Ends the server and puts the environment back.
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  int number() const { return number_; }

 private:
  XvfbDisplay(pid_t pid, int number);
  void Restore(const char* name, const std::optional<std::string>& value);

  pid_t pid_;
  int number_;
  std::optional<std::string> display_;
  std::optional<std::string> video_driver_;
  std::optional<std::string> render_driver_;
  std::optional<std::string> framebuffer_acceleration_;
};

// A private X server for the tests of one suite: Start in SetUpTestSuite,
// Stop in TearDownTestSuite, and skip each test with Missing() when it is not
// empty.
class SuiteDisplay {
 public:
  void Start() {
    auto started = XvfbDisplay::Start(1280, 720);
    if (started) {
      display_ = std::move(*started);
    } else {
      reason_ = started.error().message;
    }
  }
  void Stop() {
    display_.reset();
    reason_.clear();
  }
  std::string Missing() const { return display_ ? std::string() : reason_.empty() ? "no X display" : reason_; }

 private:
  std::unique_ptr<XvfbDisplay> display_;
  std::string reason_;
};

}  // namespace qel::app::testing
