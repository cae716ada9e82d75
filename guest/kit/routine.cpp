/*
 * Connects declared routines with the typed bodies linked into the program, so that a call can
 * skip the register path. One address-sorted list of bodies, built on first use, feeds both
 * RoutineDeclaration::Resolve, which searches it by address, and BuildTypedThunks, which hashes it
 * by host function and publishes the result through atomics for lock-free readers. The remaining
 * functions compare declaration records with resolved bindings, to report faults or to list the
 * routines that still stand on least forms.
 */
#include "guest/kit/routine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/binding.h"
#include "guest/kit/guest.h"
#include "guest/kit/least_form_listing.h"
#include "guest/kit/sections.h"

namespace corvale::guest {

// Cuts the type out of a __PRETTY_FUNCTION__ text: "... [Sig = unsigned int(unsigned int)]" gives
// "unsigned int(unsigned int)". The 6 is the length of "Sig = ". A text without that mark comes
// back whole, and a null one, as raw routines have, gives "raw".
std::string_view SignatureName(const char* text) {
  if (text == nullptr) return "raw";
  std::string_view s(text);
  const size_t at = s.find("Sig = ");
  if (at == std::string_view::npos) return s;
  s.remove_prefix(at + 6);
  const size_t end = s.find_first_of(";]");
  return s.substr(0, end);
}

QEL_SECTION_RECORDS(DeclarationRecord, qelrout, LinkedDeclarations)

namespace {

// One header named two ways: the compiler cache compiles some sources with
// paths relative to the build folder ("../../guest/x.h") and others with the
// absolute path, so a header's records can carry either spelling.
bool SameHeader(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view p) {
    while (p.starts_with("../") || p.starts_with("./")) p.remove_prefix(p.starts_with("./") ? 2 : 3);
    return p;
  };
  a = strip(a);
  b = strip(b);
  // With the longer path in `a`, the shorter must be its tail and start at a folder boundary:
  // "/src/guest/x.h" matches "guest/x.h", but "/src/myguest/x.h" does not. Unequal paths of one
  // length fail ends_with, so the index before the tail is not read.
  if (a.size() < b.size()) std::swap(a, b);
  return a == b || (a.ends_with(b) && a[a.size() - b.size() - 1] == '/');
}

// The typed bodies linked into this program, by address.
const std::vector<const BindingRecord*>& TypedBodies() {
  static const std::vector<const BindingRecord*> bodies = [] {
    std::vector<const BindingRecord*> out;
    for (const BindingRecord& record : LinkedBindings()) {
      if (record.kind == BindingKind::kBody && record.entry != nullptr) out.push_back(&record);
    }
    // Resolve finds an address by binary search and relies on this order.
    std::sort(out.begin(), out.end(),
              [](const BindingRecord* a, const BindingRecord* b) { return a->address < b->address; });
    return out;
  }();
  return bodies;
}

// The typed thunks' table, its slots and the signature texts by number
// (from 1).
struct TypedThunkData {
  TypedThunks table;
  std::vector<TypedThunkSlot> slots;
  // Zeroed on allocation, so that only the pages of bound addresses are
  // written.
  std::unique_ptr<u32, decltype(&std::free)> bound{nullptr, &std::free};
  // Number n stands at index n - 1, which leaves 0 free for TypedThunks::kNoBody.
  std::vector<const char*> names;
};

TypedThunkData& ThunkData() {
  static TypedThunkData data;
  return data;
}

}  // namespace

const TypedThunks& BuildTypedThunks() {
  static const TypedThunks* const built = [] {
    TypedThunkData& data = ThunkData();
    std::map<std::string_view, u32> ids;
    const auto& bodies = TypedBodies();
    // The table has at least 16 slots and stays at most half full: 100 bodies need 200 slots and
    // get 256 (bits = 8). Find depends on the empty slots, since a search for an unknown function
    // ends only at one.
    unsigned bits = 4;
    while ((size_t{1} << bits) < 2 * bodies.size()) ++bits;
    // Slot 0 stands in front of the table for the addresses without a
    // typed body: its host function is one no table entry holds.
    data.slots.assign((size_t{1} << bits) + 1, TypedThunkSlot{});
    data.slots[0] = TypedThunkSlot{&detail::NoTypedThunk, nullptr, TypedThunks::kUnresolved, 0};
    data.bound.reset(static_cast<u32*>(std::calloc(kLookupRange / 4, sizeof(u32))));
    if (data.bound == nullptr) throw std::bad_alloc();
    TypedThunks& table = data.table;
    table.mask_ = (u64{1} << bits) - 1;
    table.shift_ = 64 - bits;
    // Index -1 from here is the slot in front, which BoundTypedThunk reaches for a code word whose
    // number is 0.
    table.slots_ = data.slots.data() + 1;
    table.bound_ = data.bound.get();
    for (const BindingRecord* body : bodies) {
      // The ids are keyed by content, so equal signature texts from different source files share
      // one number.
      const auto [named, fresh] = ids.emplace(body->signature, static_cast<u32>(data.names.size() + 1));
      if (fresh) data.names.push_back(body->signature);
      // Probes in the same order as Find, which must reach the slot chosen here. A host function
      // met again reuses its own slot.
      u64 i = table.Hash(body->function);
      while (data.slots[1 + i].thunk != nullptr && data.slots[1 + i].thunk != body->function) i = (i + 1) & table.mask_;
      data.slots[1 + i] = TypedThunkSlot{body->function, body->entry(), named->second, 0};
      const u32 offset = body->address - kCodeBase;
      // Stored plus one, because 0 means no body: slot 5 is written as 6, and BoundTypedThunk
      // takes the 1 off again.
      if (offset < kLookupRange) data.bound.get()[offset / 4] = static_cast<u32>(i + 1);
    }
    // The slots go out before the slot numbers: BoundTypedThunk tests only typed_bound and then
    // loads typed_slots relaxed, so the other order could hand it a null slot pointer.
    detail::typed_slots.store(table.slots_, std::memory_order_release);
    detail::typed_bound.store(table.bound_, std::memory_order_release);
    detail::typed_thunks.store(&table, std::memory_order_release);
    return &table;
  }();
  return *built;
}

// A linear search by content; SignatureIdOf keeps the answer per signature, kNoBody included, so
// it is not repeated on each call.
u32 TypedThunks::SignatureId(const char* text) const {
  const std::vector<const char*>& names = ThunkData().names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (std::strcmp(names[i], text) == 0) return static_cast<u32>(i + 1);
  }
  return kNoBody;
}

// These two serve as marks that are compared by address, which is why their bodies are empty. They
// must stay distinct, or a routine without a typed body would look unresolved and be looked up
// again on later calls.
void RoutineDeclaration::Unresolved(PPCContext&, u8*) {}
void RoutineDeclaration::NeverBound(PPCContext&, u8*) {}

void detail::NoTypedThunk(PPCContext&, u8*) {}

constinit const TypedThunkSlot TypedThunks::kNoSlot{&detail::NoTypedThunk, nullptr, TypedThunks::kUnresolved, 0};

// Threads may resolve one declaration at the same time, since they find and store the same values.
// A raw declaration has no signature and ends with NeverBound.
void RoutineDeclaration::Resolve() const {
  PPCFunc* thunk = &NeverBound;
  TypedEntry entry = nullptr;
  if (signature_ != nullptr) {
    const auto& bodies = TypedBodies();
    const auto it = std::lower_bound(bodies.begin(), bodies.end(), address_,
                                     [](const BindingRecord* b, u32 address) { return b->address < address; });
    if (it != bodies.end() && (*it)->address == address_ && std::strcmp((*it)->signature, signature_) == 0) {
      thunk = (*it)->function;
      entry = (*it)->entry();
    }
  }
  // The entry is stored before the thunk is released, so a caller that sees the thunk through
  // DirectThunk also sees its entry.
  entry_.store(entry, std::memory_order_relaxed);
  thunk_.store(thunk, std::memory_order_release);
}

// Null tells the caller that `entry` is the bound body's own host function, so the typed entry may
// run directly. For another entry, or a routine left at NeverBound, the function comes from the
// table look-up.
PPCFunc* Guest::DeclaredCallTarget(const RoutineDeclaration& routine, PPCFunc* entry) {
  if (RoutineDeclaration::IsUnresolved(routine.DirectThunk())) routine.Resolve();
  if (entry == routine.DirectThunk()) return nullptr;
  return FindFunction(ctx, base, routine.address());
}

qel::Expected<void> CheckDeclarations(std::span<const ResolvedBinding> bindings,
                                      std::span<const DeclarationRecord> declarations) {
  std::string faults;
  auto refuse = [&faults](std::string message) {
    if (!faults.empty()) faults += "\n";
    faults += message;
  };
  std::map<u32, const DeclarationRecord*> declared;
  std::map<u32, const ResolvedBinding*> bound;
  for (const ResolvedBinding& b : bindings) bound.emplace(b.address, &b);
  for (const DeclarationRecord& d : declarations) {
    // Texts that stand as no text, and class tables that stand as no table,
    // share that address.
    static_assert(kNoText == kNoTable);
    if (d.kind == DeclarationKind::kTitleData && d.address == kNoText) continue;
    // Routines and title data share this map, so a routine and a datum at one address also count
    // as declared twice.
    const auto [it, fresh] = declared.emplace(d.address, &d);
    if (!fresh) {
      const DeclarationRecord& first = *it->second;
      // A header that two folders' records include is still one declaration.
      if (first.line == d.line && std::strcmp(first.name, d.name) == 0 && SameHeader(first.file, d.file)) continue;
      refuse(fmt::format("guest address {:08X} is declared twice: {} ({}:{}) and {} ({}:{})", d.address, first.name,
                         first.file, first.line, d.name, d.file, d.line));
      continue;
    }
    if (d.kind == DeclarationKind::kTitleData) continue;
    const auto b = bound.find(d.address);
    if (b == bound.end()) {
      refuse(fmt::format("routine {} ({}:{}) at {:08X} is declared but nothing binds it (bind its body, or a least "
                         "form until its area is translated)",
                         d.name, d.file, d.line, d.address));
      continue;
    }
    const BindingRecord* body = b->second->body;
    // Only a typed body has a signature to compare. A raw declaration over a typed body is a fault
    // too, and its message shows "raw".
    if (body != nullptr && body->signature != nullptr &&
        (d.signature == nullptr || std::strcmp(body->signature, d.signature) != 0)) {
      refuse(fmt::format("routine {} ({}:{}) is declared as {}, but its body {} ({}:{}) is {}", d.name, d.file, d.line,
                         SignatureName(d.signature), body->name, body->file, body->line,
                         SignatureName(body->signature)));
    }
  }
  if (!faults.empty()) return qel::MakeError(qel::kErrorInvalidArgument, faults);
  return {};
}

std::vector<const DeclarationRecord*> DeclarationsOnLeastForms(std::span<const ResolvedBinding> bindings,
                                                               std::span<const DeclarationRecord> declarations) {
  std::map<u32, const ResolvedBinding*> bound;
  for (const ResolvedBinding& b : bindings) bound.emplace(b.address, &b);
  // The stand-in rows bind a template of the least-form namespace; its name
  // is the bound body's name in the source.
  auto on_least_form = [](const ResolvedBinding& b) {
    const char* name = b.body != nullptr ? b.body->name : b.name;
    return name != nullptr && std::strstr(name, "guest::least::") != nullptr;
  };
  // The map orders the result by address and keeps one declaration for each, even when several
  // folders record the same header. The returned pointers refer to the caller's records.
  std::map<u32, const DeclarationRecord*> waiting;
  for (const DeclarationRecord& d : declarations) {
    if (d.kind == DeclarationKind::kTitleData) continue;
    const auto b = bound.find(d.address);
    if (b != bound.end() && on_least_form(*b->second)) waiting.emplace(d.address, &d);
  }
  std::vector<const DeclarationRecord*> listed;
  for (const auto& [address, d] : waiting) listed.push_back(d);
  return listed;
}

}  // namespace corvale::guest
