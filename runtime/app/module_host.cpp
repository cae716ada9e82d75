/*
 * Keeps a list of offered objects that is searched by exact name and version; another version of a
 * known name gets null, never a near match.
 */
#include "runtime/app/module_host.h"

namespace qel::app {

void ModuleHost::Offer(const InterfaceId& id, void* object) {
  for (Entry& entry : entries_) {
    if (entry.name == id.Name() && entry.version == id.version) {
      entry.object = object;
      return;
    }
  }
  // The name is copied, the object is not.
  entries_.push_back({std::string(id.Name()), id.version, object});
}

void* ModuleHost::QueryInterface(std::string_view name, uint32_t version) {
  for (const Entry& entry : entries_) {
    if (entry.name == name && entry.version == version) return entry.object;
  }
  return nullptr;
}

}  // namespace qel::app
