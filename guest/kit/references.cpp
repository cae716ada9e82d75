/*
 * Tests the records that class rows leave in the section "qelrefs" against the program's bindings
 * and declarations. Both checks first gather what is bound, declared or a getter and only then
 * test the records, so the verdict does not depend on record order. CheckReferences accepts a
 * declaration in place of a binding, while CheckRowCallsBound uses declarations only to word its
 * message. Faults are joined by newlines into one invalid-argument error, and an empty text means
 * success.
 */
#include "guest/kit/references.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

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
    // A declaring record carries its address in `target`, while a getter record has target 0 and
    // is known by its `row`. A declared getter enters both sets, so rows may call it as well as
    // name it as a parent.
    if (r.kind == ReferenceKind::kDeclared || r.kind == ReferenceKind::kDeclaredGetter) declared.insert(r.target);
    if (r.kind == ReferenceKind::kDeclaredGetter) getters.insert(r.target);
    if (r.kind != ReferenceKind::kGetter) continue;
    getters.insert(r.row);
    // emplace keeps the first row, and later rows are compared with that one: rows A, B and C
    // sharing a cache give the faults A/B and A/C, not B/C. One row recorded twice is no fault.
    if (const auto [it, fresh] = by_cache.emplace(r.cache, r.row); !fresh && it->second != r.row) {
      refuse(fmt::format("type getters {:08X} and {:08X} share the cache global {:08X}", it->second, r.row, r.cache));
    }
    if (const auto [it, fresh] = by_id.emplace(r.id, r.row); !fresh && it->second != r.row) {
      refuse(fmt::format("type getters {:08X} and {:08X} share the registration id {}", it->second, r.row, r.id));
    }
  }
  for (const ReferenceRecord& r : references) {
    if (r.target == 0 || r.kind == ReferenceKind::kGetter || r.kind == ReferenceKind::kDeclared ||
        r.kind == ReferenceKind::kDeclaredGetter) {
      continue;
    }
    // A binding at the target is not enough here: the address must come from a getter row or a
    // getter declaration.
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

namespace {

// A source path as the compiler named it, without the "../" that a build
// folder's relative paths begin with.
std::string_view SourcePlace(const char* file) {
  // The loop takes off one prefix at a time, so "../../guest/x.cpp" ends as "guest/x.cpp". The
  // view still points into the caller's text.
  std::string_view p = file != nullptr ? file : "?";
  while (p.starts_with("../") || p.starts_with("./")) p.remove_prefix(p.starts_with("./") ? 2 : 3);
  return p;
}

// A kind added to ReferenceKind counts as a call, through the default branch, until it is listed
// here.
bool IsCall(ReferenceKind kind) {
  switch (kind) {
    case ReferenceKind::kGetter:
    case ReferenceKind::kDeclared:
    case ReferenceKind::kDeclaredGetter:
      return false;
    default:
      return true;
  }
}

}  // namespace

qel::Expected<void> CheckRowCallsBound(std::span<const ResolvedBinding> bindings,
                                       std::span<const ReferenceRecord> references) {
  std::map<u32, const ResolvedBinding*> bound;
  for (const ResolvedBinding& b : bindings) bound.emplace(b.address, &b);
  // How each address is declared, for the message.
  std::map<u32, const char*> declared_as;
  for (const ReferenceRecord& r : references) {
    // Only the two declaring kinds pass this test; the first declaration of an address gives the
    // wording.
    if (!IsCall(r.kind) && r.kind != ReferenceKind::kGetter) declared_as.emplace(r.target, r.what);
  }
  std::set<std::pair<u32, u32>> named;  // a row that calls one routine twice is named once
  std::string faults;
  for (const ReferenceRecord& r : references) {
    if (r.target == 0 || !IsCall(r.kind) || bound.contains(r.target)) continue;
    // The key is the pair, so a missing routine called from two rows is reported for both.
    if (!named.emplace(r.row, r.target).second) continue;
    std::string caller = fmt::format("row {:08X}", r.row);
    // The row's own address may be unbound as well; the message then gives only its number.
    if (const auto row = bound.find(r.row); row != bound.end()) {
      const ResolvedBinding& b = *row->second;
      if (b.body != nullptr) {
        caller += fmt::format(" ({} at {}:{})", b.body->name, SourcePlace(b.body->file), b.body->line);
      } else {
        caller += fmt::format(" ({})", b.name);
      }
    }
    const auto how = declared_as.find(r.target);
    const std::string routine = how != declared_as.end() ? fmt::format("{:08X} (declared as {})", r.target, how->second)
                                                          : fmt::format("{:08X}", r.target);
    if (!faults.empty()) faults += "\n";
    faults += fmt::format("{} calls {} as its {}, which nothing binds: bind its body, or a least form "
                          "(guest/kit/least_forms.h) while it is not translated",
                          caller, routine, r.what);
  }
  if (!faults.empty()) return qel::MakeError(qel::kErrorInvalidArgument, faults);
  return {};
}

}  // namespace corvale::guest
