#pragma once

// The log's messages as a test sees them: while a LogLines lives, every
// message goes to its `lines` in place of the main sink.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/log.h"

namespace corvale::guest::testing {

struct LogLines : qel::log::LogSink {
  LogLines() : previous(qel::log::SetSink(this)) {}
  ~LogLines() override { qel::log::SetSink(previous); }
  void Write(const qel::log::LogCategory&, int, std::string_view message) override { lines.emplace_back(message); }
  qel::log::LogSink* previous;
  std::vector<std::string> lines;
};

}  // namespace corvale::guest::testing
