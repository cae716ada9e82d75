#include "guest/kit/references.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "guest/kit/sections.h"

namespace corvale::guest {

QEL_SECTION_RECORDS(ReferenceRecord, qelrefs, LinkedReferences)

qel::Expected<void> CheckReferences(std::span<const ResolvedBinding> bindings,
                                    std::span<const ReferenceRecord> references,
                                    std::span<const DeclarationRecord> declarations) {
  // Every fault is reported, one line each.
  std::string faults;
  auto refuse = [&faults](std::string message) {
    if (!faults.empty()) faults += "\n";
    faults += message;
  };
  std::set<u32> bound;
  for (const ResolvedBinding& b : bindings) bound.insert(b.address);
  std::set<u32> declared;
  for (const DeclarationRecord& d : declarations) {
    if (d.kind == DeclarationKind::kTitleData) declared.insert(d.address);
  }
  std::set<u32> getters;
  std::map<u32, u32> by_cache;
  std::map<u32, u32> by_id;
  for (const ReferenceRecord& r : references) {
    if (r.kind == ReferenceKind::kDeclared || r.kind == ReferenceKind::kDeclaredGetter) declared.insert(r.target);
    if (r.kind == ReferenceKind::kDeclaredGetter) getters.insert(r.target);
    if (r.kind == ReferenceKind::kBoundLater) {
      if (bound.contains(r.target)) {
        refuse(fmt::format("{:08X} is bound and still listed as bound later", r.target));
      }
      declared.insert(r.target);
    }
    if (r.kind != ReferenceKind::kGetter) continue;
    getters.insert(r.row);
    if (const auto [it, fresh] = by_cache.emplace(r.cache, r.row); !fresh && it->second != r.row) {
      refuse(fmt::format("type getters {:08X} and {:08X} share the cache global {:08X}", it->second, r.row, r.cache));
    }
    if (const auto [it, fresh] = by_id.emplace(r.id, r.row); !fresh && it->second != r.row) {
      refuse(fmt::format("type getters {:08X} and {:08X} share the registration id {}", it->second, r.row, r.id));
    }
  }
  for (const ReferenceRecord& r : references) {
    if (r.target == 0 || r.kind == ReferenceKind::kGetter || r.kind == ReferenceKind::kDeclared ||
        r.kind == ReferenceKind::kDeclaredGetter || r.kind == ReferenceKind::kBoundLater) {
      continue;
    }
    if (r.kind == ReferenceKind::kParentGetter || r.kind == ReferenceKind::kGetterTarget) {
      if (!getters.contains(r.target)) {
        refuse(fmt::format("row {:08X} names {:08X} as its {}, which is no type getter", r.row, r.target, r.what));
      }
      continue;
    }
    if (!bound.contains(r.target) && !declared.contains(r.target)) {
      refuse(fmt::format("row {:08X} calls {:08X} as its {}, which nothing binds and nothing declares as "
                                "title data, platform or neighbour",
                                r.row, r.target, r.what));
    }
  }
  if (!faults.empty()) return qel::MakeError(qel::kErrorInvalidArgument, faults);
  return {};
}

}  // namespace corvale::guest
