#include "guest/kit/routine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/binding.h"

// Section bounds provided by the linker; weak, since a program may link no
// declaration at all.
extern "C" {
extern corvale::guest::RoutineDeclaration __start_qelrout[] __attribute__((weak));
extern corvale::guest::RoutineDeclaration __stop_qelrout[] __attribute__((weak));
extern const corvale::guest::TitleDataDeclaration __start_qeldata[] __attribute__((weak));
extern const corvale::guest::TitleDataDeclaration __stop_qeldata[] __attribute__((weak));
}

namespace corvale::guest {

static_assert(sizeof(RoutineDeclaration) % alignof(RoutineDeclaration) == 0 && alignof(RoutineDeclaration) == 8,
              "declaration records lie end to end");
static_assert(sizeof(TitleDataDeclaration) == 24);

std::string_view SignatureName(const char* text) {
  if (text == nullptr) return "raw";
  std::string_view s(text);
  const size_t at = s.find("Sig = ");
  if (at == std::string_view::npos) return s;
  s.remove_prefix(at + 6);
  const size_t end = s.find_first_of(";]");
  return s.substr(0, end);
}

std::span<const RoutineDeclaration> LinkedRoutineDeclarations() {
  if (__start_qelrout == nullptr || __stop_qelrout == nullptr) return {};
  return {__start_qelrout, __stop_qelrout};
}

std::span<const TitleDataDeclaration> LinkedTitleDataDeclarations() {
  if (__start_qeldata == nullptr || __stop_qeldata == nullptr) return {};
  return {__start_qeldata, __stop_qeldata};
}

namespace {

// The typed bodies linked into this program, by address.
const std::vector<const BindingRecord*>& TypedBodies() {
  static const std::vector<const BindingRecord*> bodies = [] {
    std::vector<const BindingRecord*> out;
    for (const BindingRecord& record : LinkedBindings()) {
      if (record.kind == BindingKind::kBody && record.entry != nullptr) out.push_back(&record);
    }
    std::sort(out.begin(), out.end(),
              [](const BindingRecord* a, const BindingRecord* b) { return a->address < b->address; });
    return out;
  }();
  return bodies;
}

}  // namespace

void RoutineDeclaration::NeverBound(PPCContext&, u8*) {}

void RoutineDeclaration::Resolve() const {
  if (signature_ == nullptr) {
    resolved_.store(true, std::memory_order_release);
    return;
  }
  const auto& bodies = TypedBodies();
  const auto it = std::lower_bound(bodies.begin(), bodies.end(), address_,
                                   [](const BindingRecord* b, u32 address) { return b->address < address; });
  if (it != bodies.end() && (*it)->address == address_ && std::strcmp((*it)->signature, signature_) == 0) {
    entry_.store((*it)->entry(), std::memory_order_relaxed);
    thunk_.store((*it)->function, std::memory_order_release);
  }
  resolved_.store(true, std::memory_order_release);
}

qel::Expected<void> CheckDeclarations(std::span<const ResolvedBinding> bindings,
                                      std::span<const RoutineDeclaration> routines,
                                      std::span<const TitleDataDeclaration> data) {
  std::string faults;
  auto refuse = [&faults](std::string message) {
    if (!faults.empty()) faults += "\n";
    faults += message;
  };
  struct Place {
    const char* name;
    const char* file;
    u32 line;
  };
  std::map<u32, Place> declared;
  auto declare = [&](u32 address, Place place) {
    const auto [it, fresh] = declared.emplace(address, place);
    if (fresh) return;
    const Place& first = it->second;
    if (std::strcmp(first.name, place.name) == 0 && std::strcmp(first.file, place.file) == 0 && first.line == place.line) {
      return;
    }
    refuse(fmt::format("guest address {:08X} is declared twice: {} ({}:{}) and {} ({}:{})", address, first.name,
                       first.file, first.line, place.name, place.file, place.line));
  };
  for (const TitleDataDeclaration& d : data) declare(d.address, {d.name, d.file, d.line});
  std::map<u32, const ResolvedBinding*> bound;
  for (const ResolvedBinding& b : bindings) bound.emplace(b.address, &b);
  for (const RoutineDeclaration& r : routines) {
    declare(r.address(), {r.name(), r.file(), r.line()});
    const auto it = bound.find(r.address());
    if (it == bound.end()) {
      refuse(fmt::format("routine {} ({}:{}) at {:08X} is declared but nothing binds it (bind its body, or a least "
                         "form until its area is translated)",
                         r.name(), r.file(), r.line(), r.address()));
      continue;
    }
    const BindingRecord* body = it->second->body;
    if (body != nullptr && body->signature != nullptr &&
        (r.signature() == nullptr || std::strcmp(body->signature, r.signature()) != 0)) {
      refuse(fmt::format("routine {} ({}:{}) is declared as {}, but its body {} ({}:{}) is {}", r.name(), r.file(),
                         r.line(), SignatureName(r.signature()), body->name, body->file, body->line,
                         SignatureName(body->signature)));
    }
  }
  if (!faults.empty()) return qel::MakeError(qel::kErrorInvalidArgument, faults);
  return {};
}

}  // namespace corvale::guest
