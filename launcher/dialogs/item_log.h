#pragma once

// A log of the items the launcher's controls and drawing functions draw:
// label, rectangle and whether they were enabled. Off unless a test keeps an
// ItemLog; layout checks read it.

#include <string>
#include <string_view>
#include <vector>

struct ImVec2;

namespace corvale::launcher {

struct LoggedItem {
  std::string label;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool enabled = true;
};

// While one exists, every logged item is kept in it.
class ItemLog {
 public:
  ItemLog();
  ~ItemLog();
  ItemLog(const ItemLog&) = delete;
  ItemLog& operator=(const ItemLog&) = delete;

  std::vector<LoggedItem> Items() const;
  // The items logged since the last call, which then starts afresh.
  std::vector<LoggedItem> Take();
  // The first item with this label; null when none.
  static const LoggedItem* Find(const std::vector<LoggedItem>& items, std::string_view label);
};

// Logs the item ImGui drew last under `label`, and asks the UI for the
// glyphs of the label that its font lacks (qel::app::RequestGlyphs).
void LogLastItem(std::string_view label, bool enabled = true);
// The label LogLastItem was last given on this thread (as shown), whether an
// ItemLog exists or not.
std::string_view LastLoggedLabel();

}  // namespace corvale::launcher
