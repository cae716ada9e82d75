#include "launcher/dialogs/item_log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "runtime/app/ui_system.h"
#include "runtime/base/thread_local.h"

namespace corvale::launcher {

namespace {

std::mutex g_lock;
std::atomic<bool> g_on{false};
std::vector<LoggedItem> g_items;
constinit qel::platform::ThreadLocal<std::string> t_last_label;

}  // namespace

ItemLog::ItemLog() {
  std::lock_guard lock(g_lock);
  g_items.clear();
  g_on = true;
}

ItemLog::~ItemLog() {
  std::lock_guard lock(g_lock);
  g_on = false;
  g_items.clear();
}

std::vector<LoggedItem> ItemLog::Items() const {
  std::lock_guard lock(g_lock);
  return g_items;
}

std::vector<LoggedItem> ItemLog::Take() {
  std::lock_guard lock(g_lock);
  return std::exchange(g_items, {});
}

const LoggedItem* ItemLog::Find(const std::vector<LoggedItem>& items, std::string_view label) {
  for (const LoggedItem& item : items) {
    if (item.label == label) return &item;
  }
  return nullptr;
}

std::string_view LastLoggedLabel() { return t_last_label.Get(); }

void LogLastItem(std::string_view label, bool enabled) {
  std::string& last_label = t_last_label.Get();
  last_label.assign(label.substr(0, label.find("##")));
  // A player's path may hold characters the UI's font lacks (CJK ones):
  // they are drawn from a font that has them from the next frame on.
  qel::app::RequestGlyphs(last_label);
  if (!g_on.load(std::memory_order_relaxed)) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  // Inside a disabled block every item is disabled, whatever its own flag.
  enabled = enabled && (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
  // What the player sees: a label's "##" part is ImGui's id.
  const std::string_view shown = label.substr(0, label.find("##"));
  std::lock_guard lock(g_lock);
  if (!g_on) return;
  g_items.push_back({std::string(shown), min.x, min.y, max.x, max.y, enabled});
}

}  // namespace corvale::launcher
