#include "title/quit/redirect.h"

#include <atomic>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "runtime/kernel/kernel.h"

namespace corvale::quit {

namespace {

// Replaced at a launch, read without a lock from guest threads: the table is
// swapped as one shared pointer so that a reader never sees it half built.
std::atomic<std::shared_ptr<const RedirectTable>> g_table{std::make_shared<const RedirectTable>()};

}  // namespace

std::string NormalizeTitlePath(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  if (text.starts_with("d:\\")) return text.substr(3);
  if (text.starts_with("game:\\")) return text.substr(6);
  return {};
}

void SetRedirectTable(RedirectTable table) {
  g_table.store(std::make_shared<const RedirectTable>(std::move(table)));
}

std::optional<std::uint32_t> FindRedirect(std::string_view normalized) {
  if (normalized.empty()) return std::nullopt;
  const auto table = g_table.load();
  const auto it = table->find(normalized);
  if (it == table->end()) return std::nullopt;
  return it->second;
}

bool RedirectActive() { return !g_table.load()->empty(); }

std::vector<std::string> ServedFiles(bool menu_items) {
  std::vector<std::string> files = {"Games\\0000000100000001.gam"};
  if (menu_items) files.push_back("Maps\\CE314EA5F3F1F99E.map");
  for (const char* language : {"eng", "fre", "ger", "ita", "spa"}) {
    files.push_back(std::string("Games\\") + language + "\\0000000100000001.loc");
  }
  return files;
}

qel::Expected<void> ServePatchFolder(qel::kernel::Kernel& kernel, const std::filesystem::path& folder,
                                     bool menu_items) {
  SetRedirectTable({});
  // The runtime's devices are named folders; the patch device and its
  // "patch:" link are one mapping here.
  if (auto mounted = kernel.file_system().Mount("patch", folder); !mounted) {
    return qel::MakeError(9, fmt::format("cannot mount {}: {}", folder.string(), mounted.error().message));
  }
  RedirectTable table;
  for (const std::string& name : ServedFiles(menu_items)) {
    const std::string text = "patch:\\" + name;
    // The texts are written once here and only read by the title: a
    // writable block of the runtime's heap.
    auto& memory = kernel.guest_memory();
    auto block = memory.Allocate(4096, 4096, qel::kernel::kProtectReadWrite, kernel.config().heap.base);
    if (!block || !memory.CopyTo(*block, std::span(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1))) {
      return qel::MakeError(9, "guest allocation failed");
    }
    std::string key = name;
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    table.emplace(std::move(key), *block);
  }
  SetRedirectTable(std::move(table));
  return {};
}

}  // namespace corvale::quit
