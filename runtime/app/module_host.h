#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/app/plugin_interfaces.h"

namespace qel::app {

// The interfaces the runtime offers to the modules it loads.
class ModuleHost final : public IModuleHost {
 public:
  // Offers `object` under `id`; a second offer of the same name and version
  // replaces the first. The object must outlive every module that got it.
  void Offer(const InterfaceId& id, void* object);

  // Offers an interface under its own id (Interface::kId).
  template <class Interface>
  void Offer(std::type_identity_t<Interface>& object) {
    Offer(Interface::kId, static_cast<Interface*>(&object));
  }

  void* QueryInterface(std::string_view name, uint32_t version) override;

 private:
  struct Entry {
    std::string name;
    uint32_t version;
    void* object;
  };
  std::vector<Entry> entries_;
};

}  // namespace qel::app
