// Every member visitor of the script records and small classes over graphs
// in guest memory: callback order and parents, matches reported and not
// entered, borrowed, stale and zero members skipped, marking by the flagging
// self step, and walks that would never end cut at the nesting cap.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/visits.h"
#include "guest/script/nodes/embedded_record_layouts.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kMask = 0x00300000;
constexpr u32 kMatching = 0x00100000;  // a category in the mask
constexpr u32 kOther = 0x00800000;     // a category outside it
constexpr u32 kNodeVtable = 0x82007C00;
constexpr u32 kSlotVtable = 0x82007C80;  // ElementRef
constexpr u32 kVisitorVtables = 0x82007D00;  // one per visitor under test, 0x80 apart

// Spare fixture addresses.
constexpr u32 kNodeVisit = 0x823FC100;
constexpr u32 kNodeNext = 0x823FC104;
constexpr u32 kCallback = 0x823FC108;
constexpr u32 kElementRefVisit = 0x823FC10C;

struct Visitor {
  const char* name;
  u32 address;
};
constexpr u32 kVisitorBase = 0x823FC200;
constexpr Visitor kVisitors[] = {
    {"VisitHandleMembers", AddressOf(guest::script::routine::VisitHandleMembers)},
    {"Class436", kVisitorBase + 0},   {"Class292", kVisitorBase + 4},    {"Class584", kVisitorBase + 8},
    {"Class735", kVisitorBase + 12},  {"Class278", kVisitorBase + 16},   {"ClassA28D1B71", kVisitorBase + 20},
    {"Plus20", kVisitorBase + 24},    {"Class1DD1E51D", kVisitorBase + 28}, {"Class446", kVisitorBase + 32},
    {"OwnedChild", AddressOf(guest::script::routine::VisitOwnedChild)}, {"ThreeOwnedChildren", kVisitorBase + 40},
    {"OwnedChildAndHandle", kVisitorBase + 44}, {"EmbeddedListHolders", kVisitorBase + 48},
    {"RefParamElement", kVisitorBase + 52}, {"TripleHandleElement", AddressOf(guest::script::routine::TripleHandleElementVisitMembers)},
    {"BaseAndHandleAt12", AddressOf(guest::script::routine::VisitBaseAndHandleAt12)},
    {"SubObject", kVisitorBase + 60}, {"Descendants", kVisitorBase + 64},
    {"Class422", kVisitorBase + 68}, {"Class533", kVisitorBase + 72}, {"RefSlotClass", kVisitorBase + 76},
    // The node layouts.
    {"OneChildNode", kVisitorBase + 80}, {"TwoChildNode", kVisitorBase + 84}, {"ThreeChildNode", kVisitorBase + 88},
    {"ChildArrayNode", kVisitorBase + 92}, {"ChildRefNode", kVisitorBase + 96}, {"RecordValueChildNode", kVisitorBase + 100},
    {"Class152", kVisitorBase + 104}, {"PointerArray", kVisitorBase + 108}, {"SlotPair", kVisitorBase + 112},
    {"EmbeddedPairNode", kVisitorBase + 116}, {"Class41796", kVisitorBase + 120},
};
GUEST_FUNCTION(0x823FC200, Class436VisitMembers);
GUEST_FUNCTION(0x823FC204, Class292VisitMembers);
GUEST_FUNCTION(0x823FC208, Class584VisitMembers);
GUEST_FUNCTION(0x823FC20C, Class735VisitMembers);
GUEST_FUNCTION(0x823FC210, Class278VisitMembers);
GUEST_FUNCTION(0x823FC214, ClassA28D1B71VisitMembers);
GUEST_FUNCTION(0x823FC218, VisitHandleMembersPlus20);
GUEST_FUNCTION(0x823FC21C, Class1DD1E51DVisitMembers);
GUEST_FUNCTION(0x823FC220, Class446VisitMembers);
GUEST_FUNCTION(0x823FC228, VisitThreeOwnedChildren);
GUEST_FUNCTION(0x823FC22C, VisitOwnedChildAndHandle);
GUEST_FUNCTION(0x823FC230, VisitEmbeddedListHolders);
GUEST_FUNCTION(0x823FC234, RefParamElementVisitMembers);
GUEST_FUNCTION(0x823FC23C, SubObjectVisitMembers);
GUEST_FUNCTION(0x823FC240, DescendantsVisitMembers);
GUEST_FUNCTION(0x823FC244, Class422VisitMembers);
GUEST_FUNCTION(0x823FC248, Class533VisitMembers);
GUEST_FUNCTION(0x823FC24C, RefSlotClassVisitMembers);
GUEST_FUNCTION(0x823FC250, nodes::OneChildNodeVisitMembers);
GUEST_FUNCTION(0x823FC254, nodes::TwoChildNodeVisitMembers);
GUEST_FUNCTION(0x823FC258, nodes::ThreeChildNodeVisitMembers);
GUEST_FUNCTION(0x823FC25C, nodes::ChildArrayNodeVisitMembers);
GUEST_FUNCTION(0x823FC260, nodes::ChildRefNodeVisitMembers);
GUEST_FUNCTION(0x823FC264, nodes::RecordValueChildNodeVisitMembers);
GUEST_FUNCTION(0x823FC268, nodes::Class152VisitMembers);
GUEST_FUNCTION(0x823FC26C, nodes::VisitPointerArrayMembers);
GUEST_FUNCTION(0x823FC270, nodes::VisitSlotPairMembers);
GUEST_FUNCTION(0x823FC274, nodes::EmbeddedPairNodeVisitMembers);
GUEST_FUNCTION(0x823FC278, nodes::Class41796VisitMembers);
GUEST_FUNCTION(0x823FC10C, ElementRefVisitMembers);

struct Log {
  std::vector<std::string> events;
  std::map<u32, std::string> names;
  std::string Name(u32 a) const {
    const auto it = names.find(a);
    return it != names.end() ? it->second : fmt::format("{:08X}", a);
  }
};
Log* current = nullptr;

// A plain node: notes that it was entered and from where.
void NodeVisit(Guest&, u32 node, u32, u32 parent, u32, u32, u32) {
  current->events.push_back(current->Name(node) + " <- " + current->Name(parent));
}
GUEST_FUNCTION(0x823FC100, NodeVisit);
u32 NodeNext(Guest& g, u32 node) { return g.Read<u32>(node + 12); }
GUEST_FUNCTION(0x823FC104, NodeNext);
void Callback(Guest&, u32 parent, u32 object, u32 user) {
  EXPECT_EQ(user, 7u);
  current->events.push_back("cb " + current->Name(parent) + " -> " + current->Name(object));
}
GUEST_FUNCTION(0x823FC108, Callback);

class VisitsTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    current = &log;
    env.PutTitleVtable(kNodeVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kNodeVisit, 0, 0, 0, 0, 0, 0, 0, 0, kNodeNext});
    env.PutTitleVtable(kSlotVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kElementRefVisit});
    for (size_t i = 0; i < std::size(kVisitors); ++i) {
      const u32 vt = kVisitorVtables + 0x80 * static_cast<u32>(i);
      for (u32 s = 0; s < 21; ++s) env.PutTitle<u32>(vt + 4 * s, s == 11 ? kVisitors[i].address : (s == 20 ? kNodeNext : 0));
    }
    log.names[kRoot] = "root";
  }
  void TearDown() override { current = nullptr; }

  static constexpr u32 kRoot = 0x4242;

  u32 VisitorVtable(const char* name) const {
    for (size_t i = 0; i < std::size(kVisitors); ++i) {
      if (std::string(kVisitors[i].name) == name) return kVisitorVtables + 0x80 * static_cast<u32>(i);
    }
    ADD_FAILURE() << name;
    return 0;
  }
  // A plain node of 80 bytes (a category word at +56, a handle at +68).
  u32 Node(const std::string& name, u32 category = 0) {
    const u32 n = env.Alloc(80);
    g.Write<u32>(n, kNodeVtable);
    Named(n, name, category);
    return n;
  }
  void Named(u32 at, const std::string& name, u32 category = 0) {
    log.names[at] = name;
    if (category != 0) {
      world.shared_base_objects.insert(at);
      g.Write<u32>(at + 56, category);
    }
  }
  // Registers an object under a handle; the handle.
  u32 Register(u32 object) {
    const u32 index = next_index++;
    const u32 handle = 0x00010000 | index;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    g.Write<u32>(object + 68, handle);
    return handle;
  }
  // A handle whose table entry holds a newer object.
  u32 Stale(const std::string& name) {
    const u32 handle = Register(Node(name));
    g.Write<u32>(g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF)) + 68, handle + 0x10000);
    return handle;
  }
  u32 Array(const std::vector<u32>& entries) {
    const u32 data = env.Alloc(4 + 4 * static_cast<u32>(entries.size())) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), entries[i]);
    return data;
  }
  // An ElementRef at `at` naming `handle_target` by handle and owning `element`.
  void Slot(u32 at, const std::string& name, u32 handle_target, u32 element, u32 owner) {
    g.Write<u32>(at, kSlotVtable);
    g.Write<u32>(at + 4, owner);
    g.Write<u8>(at + 8, 1);
    g.Write<u32>(at + 12, handle_target != 0 ? Register(handle_target) : 0);
    g.Write<u32>(at + 20, element != 0 ? element : owner | 1);
    log.names[at] = name;
  }
  std::vector<std::string> Visit(u32 object, u32 callback) {
    log.events.clear();
    g.CallVirtual(object, members::kSlotVisitMembers, kMask, kRoot, callback, 7u, 0u);
    return log.events;
  }

  Log log;
  u32 next_index = 100;
};

TEST_F(VisitsTest, EveryVisitorReportsItselfThenWalksItsMembersInOrder) {
  struct Row {
    const char* visitor;
    u32 size;
    std::function<void(u32 object)> build;
    std::vector<std::string> events;  // with a callback; without one the "cb" lines drop out
  };
  const std::vector<Row> rows = {
      {"VisitHandleMembers", 16, [&](u32 o) { g.Write<u32>(o + 8, Register(Node("L1"))); }, {"cb root -> O", "L1 <- O"}},
      {"Class436", 40,
       [&](u32 o) {
         g.Write<u32>(o + 12, Node("L1"));
         Slot(o + 16, "S", Node("L2"), Node("L3"), o);
       },
       {"cb root -> O", "L1 <- O", "cb O -> S", "L2 <- S", "L3 <- S"}},
      {"Class292", 40,
       [&](u32 o) {
         g.Write<u32>(o + 16, Node("L1"));
         g.Write<u32>(o + 20, Node("borrowed") | 1);
         g.Write<u32>(o + 24, 0);
         g.Write<u32>(o + 28, Node("M", kMatching));
         g.Write<u32>(o + 32, Node("L3", kOther));
         g.Write<u32>(o + 36, Node("L4"));
       },
       {"cb root -> O", "L1 <- O", "cb O -> M", "L3 <- O", "L4 <- O"}},
      {"Class584", 36,
       [&](u32 o) {
         g.Write<u32>(o + 8, kNodeVtable);
         Named(o + 8, "R");
         g.Write<u32>(o + 32, Node("L1"));
       },
       {"cb root -> O", "R <- O", "L1 <- O"}},
      // The RefRecordC at +8 is entered though its category matches (its
      // category word is the slot's element word: a key with the bits set).
      {"Class735", 80,
       [&](u32 o) {
         g.Write<u32>(o + 8, kNodeVtable);
         Slot(o + 44, "S", 0, 0, o);
         g.Write<u32>(o + 64, kMatching | 1);
         Named(o + 8, "R");
         world.shared_base_objects.insert(o + 8);
       },
       {"cb root -> O", "R <- O", "cb O -> S"}},
      // The second owned element: a matching one is reported and not entered,
      // another is entered with the record as parent.
      {"Class422", 24,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("L1"));
         g.Write<u32>(o + 12, 7);
         g.Write<u32>(o + 16, Register(Node("L2")));
         g.Write<u32>(o + 20, Node("M", kMatching));
       },
       {"cb root -> O", "L1 <- O", "L2 <- O", "cb O -> M"}},
      {"Class422", 24,
       [&](u32 o) {
         g.Write<u32>(o + 8, o | 1);
         g.Write<u32>(o + 16, Stale("stale"));
         g.Write<u32>(o + 20, Node("L3", kOther));
       },
       {"cb root -> O", "L3 <- O"}},
      {"Class533", 28,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("L1"));
         g.Write<u32>(o + 12, 0x07000000);
         g.Write<u32>(o + 16, Register(Node("L2")));
         g.Write<u32>(o + 20, Register(Node("not a handle member")));
         g.Write<u32>(o + 24, Node("L3"));
       },
       {"cb root -> O", "L1 <- O", "L2 <- O", "L3 <- O"}},
      // Class9FF938D2: the element, the target's handle (+16), the ElementRef
      // at +20 entered as the record's member; matching ones are reported.
      {"RefSlotClass", 44,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("L1"));
         g.Write<u32>(o + 12, 0x07000000);
         g.Write<u32>(o + 16, Register(Node("L2")));
         Slot(o + 20, "S", Node("L3"), Node("L4"), o);
       },
       {"cb root -> O", "L1 <- O", "L2 <- O", "cb O -> S", "L3 <- S", "L4 <- S"}},
      {"RefSlotClass", 80,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("M", kMatching));
         g.Write<u32>(o + 16, Stale("stale"));
         Slot(o + 20, "S", Node("not entered"), 0, o);
         Named(o + 20, "S", kMatching);
       },
       {"cb root -> O", "cb O -> M", "cb O -> S"}},
      {"Class278", 28,
       [&](u32 o) {
         g.Write<u32>(o + 8, Register(Node("L1")));
         g.Write<u32>(o + 20, Stale("stale"));
         g.Write<u32>(o + 24, Node("L3"));
       },
       {"cb root -> O", "L1 <- O", "L3 <- O"}},
      {"Class278", 28,
       [&](u32 o) {
         g.Write<u32>(o + 8, Register(Node("L1")));
         g.Write<u32>(o + 20, Register(Node("L2")));
         g.Write<u32>(o + 24, o | 1);  // still its construction key
       },
       {"cb root -> O", "L1 <- O", "L2 <- O"}},
      {"ClassA28D1B71", 112, [&](u32 o) { g.Write<u32>(o + 100, Array({Node("L1"), 0, Node("L2")})); },
       {"cb root -> O", "L1 <- O", "L2 <- O"}},
      {"Plus20", 24,
       [&](u32 o) {
         g.Write<u32>(o + 8, Register(Node("L1")));
         g.Write<u32>(o + 20, Register(Node("L2")));
       },
       {"cb root -> O", "L1 <- O", "L2 <- O"}},
      {"Class1DD1E51D", 120,
       [&](u32 o) {
         g.Write<u32>(o + 96, Array({Node("L1")}));
         g.Write<u32>(o + 104, 0);
         g.Write<u32>(o + 112, Array({Node("M", kMatching), Node("L2")}));
       },
       {"cb root -> O", "L1 <- O", "cb O -> M", "L2 <- O"}},
      {"Class446", 28, [&](u32 o) { g.Write<u32>(o + 24, Register(Node("M", kMatching))); }, {"cb root -> O", "cb O -> M"}},
      {"OwnedChild", 12, [&](u32 o) { g.Write<u32>(o + 8, Node("L1")); }, {"cb root -> O", "L1 <- O"}},
      {"ThreeOwnedChildren", 28,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("L1"));
         g.Write<u32>(o + 12, Node("M", kMatching));
         g.Write<u32>(o + 24, Node("L3"));
       },
       {"cb root -> O", "L1 <- O", "cb O -> M", "L3 <- O"}},
      // The handle-record visitor runs the one-child element's visit as its
      // base level, then the handle of its record at +12.
      {"BaseAndHandleAt12", 20,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("L1"));
         g.Write<u32>(o + 16, Register(Node("L2")));
       },
       {"cb root -> O", "L1 <- O", "L2 <- O"}},
      {"OwnedChildAndHandle", 24,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("L1"));
         g.Write<u32>(o + 20, Register(Node("L2")));
       },
       {"cb root -> O", "L1 <- O", "L2 <- O"}},
      {"EmbeddedListHolders", 260,
       [&](u32 o) {
         for (const u32 at : {96u, 124u, 152u, 184u}) {
           g.Write<u32>(o + at, kNodeVtable);
           Named(o + at, fmt::format("H{}", at), at == 152 ? kMatching : 0);
         }
       },
       {"cb root -> O", "H96 <- O", "H124 <- O", "cb O -> H152", "H184 <- O"}},
      {"RefParamElement", 80, [&](u32 o) { Slot(o + 48, "S", 0, Node("L1"), o); }, {"cb root -> O", "cb O -> S", "L1 <- S"}},
      {"TripleHandleElement", 44,
       [&](u32 o) {
         g.Write<u32>(o + 8, Register(Node("L1")));
         g.Write<u32>(o + 20, 0);
         g.Write<u32>(o + 32, Stale("stale"));
         g.Write<u32>(o + 40, o | 1);
       },
       {"cb root -> O", "L1 <- O"}},
      {"SubObject", 88,
       [&](u32 o) {
         g.Write<u32>(o + 8, kNodeVtable);
         Named(o + 8, "R", kMatching);  // entered all the same
       },
       {"cb root -> O", "R <- O"}},
      // The shared base's walk of the children at +96, then the object at
      // +100, reported or entered by its category.
      {"Descendants", 112,
       [&](u32 o) {
         g.Write<u32>(o + 96, Array({Node("L1"), 0, Node("M", kMatching)}));
         g.Write<u32>(o + 100, kNodeVtable);
         Named(o + 100, "E");
       },
       {"cb root -> O", "L1 <- O", "cb O -> M", "E <- O"}},
      {"Descendants", 112,
       [&](u32 o) {
         g.Write<u32>(o + 96, 0);
         g.Write<u32>(o + 100, kNodeVtable);
         Named(o + 100, "E", kMatching);
       },
       {"cb root -> O", "cb O -> E"}},
      // The node layouts.
      {"OneChildNode", 16, [&](u32 o) { g.Write<u32>(o + 12, Node("L1")); }, {"cb root -> O", "L1 <- O"}},
      // Without a callback the matching child is skipped and the other entered.
      {"TwoChildNode", 16,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("M", kMatching));
         g.Write<u32>(o + 12, Node("L1", kOther));
       },
       {"cb root -> O", "cb O -> M", "L1 <- O"}},
      {"ThreeChildNode", 24,
       [&](u32 o) {
         g.Write<u32>(o + 12, Node("L1"));
         g.Write<u32>(o + 16, o | 1);
         g.Write<u32>(o + 20, Node("L2"));
       },
       {"cb root -> O", "L1 <- O", "L2 <- O"}},
      // The count's two top bits are the array's flags: two entries, not
      // three billion.
      {"ChildArrayNode", 24,
       [&](u32 o) {
         const u32 data = Array({Node("L1"), 0, Node("not counted")});
         g.Write<u32>(data - 4, 0xC0000002);
         g.Write<u32>(o + 16, data);
       },
       {"cb root -> O", "L1 <- O"}},
      {"ChildRefNode", 36,
       [&](u32 o) {
         g.Write<u32>(o + 8, Node("L1"));
         Slot(o + 12, "S", 0, Node("L2"), o);
       },
       {"cb root -> O", "L1 <- O", "cb O -> S", "L2 <- S"}},
      {"RecordValueChildNode", 52,
       [&](u32 o) {
         g.Write<u32>(o + 8, kNodeVtable);
         Named(o + 8, "R");
         g.Write<u32>(o + 48, Node("L1"));
       },
       {"cb root -> O", "R <- O", "L1 <- O"}},
      // The pair record at +12 is entered though its category matches.
      {"Class152", 80,
       [&](u32 o) {
         Slot(o + 56, "S", 0, Node("L1"), o);
         g.Write<u32>(o + 12, kNodeVtable);
         Named(o + 12, "R", kMatching);
       },
       {"cb root -> O", "R <- O", "cb O -> S", "L1 <- S"}},
      {"PointerArray", 20, [&](u32 o) { g.Write<u32>(o + 12, Array({Node("L1"), 0, Node("M", kMatching)})); },
       {"cb root -> O", "L1 <- O", "cb O -> M"}},
      {"PointerArray", 20, [&](u32 o) { g.Write<u32>(o + 12, 0); }, {"cb root -> O"}},
      {"SlotPair", 24,
       [&](u32 o) {
         g.Write<u32>(o + 16, Node("L1"));
         g.Write<u32>(o + 20, o | 1);
       },
       {"cb root -> O", "L1 <- O"}},
      {"EmbeddedPairNode", 68,
       [&](u32 o) {
         g.Write<u32>(o + 20, kNodeVtable);
         Named(o + 20, "R");
         g.Write<u32>(o + 64, Node("L1"));
       },
       {"cb root -> O", "R <- O", "L1 <- O"}},
      {"Class41796", 32,
       [&](u32 o) {
         g.Write<u32>(o + 8, kNodeVtable);
         Named(o + 8, "R");
         g.Write<u32>(o + 28, Node("M", kMatching));
       },
       {"cb root -> O", "R <- O", "cb O -> M"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.visitor);
    const u32 object = env.Alloc(row.size + 80);
    g.Write<u32>(object, VisitorVtable(row.visitor));
    log.names[object] = "O";
    row.build(object);
    EXPECT_EQ(Visit(object, kCallback), row.events);
    std::vector<std::string> quiet;
    for (const auto& e : row.events) {
      if (e.rfind("cb ", 0) != 0) quiet.push_back(e);
    }
    EXPECT_EQ(Visit(object, 0), quiet);
  }
}

TEST_F(VisitsTest, StepsVisitOnBehalfOfTheirParent) {
  // The handle member (handle at +4) and the handle slot (at +8) report with
  // the parent they are given, and never the parent itself.
  const u32 record = env.Alloc(16);
  g.Write<u32>(record + 4, Register(Node("M", kMatching)));
  g.Write<u32>(record + 8, Register(Node("L1")));
  log.events.clear();
  env.Call(AddressOf(guest::script::routine::VisitHandleMember), record, kMask, kRoot, kCallback, 7u, 0u);
  VisitHandleSlot(g, record, kMask, kRoot, kCallback, 7u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"cb root -> M", "L1 <- root"}));
  // A matching target of the slot goes to the callback it is given.
  g.Write<u32>(record + 8, Register(Node("M3", kMatching)));
  log.events.clear();
  VisitHandleSlot(g, record, kMask, kRoot, kCallback, 7u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"cb root -> M3"}));

  // A list: next by slot 20; a match with callback 0 does not end the walk.
  const u32 l1 = Node("L1"), m = Node("M2", kMatching), l3 = Node("L3");
  g.Write<u32>(l1 + 12, m);
  g.Write<u32>(m + 12, l3);
  const u32 head = env.Alloc(8);
  g.Write<u32>(head, l1);
  for (const u32 callback : {kCallback, 0u}) {
    log.events.clear();
    env.Call(AddressOf(guest::script::routine::VisitObjectList), head, kMask, kRoot, callback, 7u, 0u);
    const std::vector<std::string> expected = callback != 0 ? std::vector<std::string>{"L1 <- root", "cb root -> M2", "L3 <- root"}
                                                            : std::vector<std::string>{"L1 <- root", "L3 <- root"};
    EXPECT_EQ(log.events, expected);
  }
  // A list that runs in a ring is cut.
  g.Write<u32>(l3 + 12, l1);
  log.events.clear();
  env.Call(AddressOf(guest::script::routine::VisitObjectList), head, kMask, kRoot, 0u, 7u, 0u);
  EXPECT_EQ(log.events.size(), 2 * kMaxListVisit / 3);
}

TEST_F(VisitsTest, TheFlaggingSelfStepMarksSoASecondReferenceIsReported) {
  // Two entries of one registered flagging object: entered at the first,
  // marked by it, and reported at the second.
  const u32 inner = env.Alloc(192), outer = env.Alloc(192);
  for (const u32 o : {inner, outer}) g.Write<u32>(o, VisitorVtable("ClassA28D1B71"));
  Named(inner, "X", kOther);
  log.names[outer] = "O";
  Register(inner);
  g.Write<u32>(outer + 100, Array({inner, inner}));
  EXPECT_EQ(Visit(outer, kCallback), (std::vector<std::string>{"cb root -> O", "cb O -> X", "cb O -> X"}));
  EXPECT_EQ(g.Read<u32>(inner + 56), kOther | (kMask & members::kVisitMarks));
  // The unregistered outer object is not marked.
  EXPECT_EQ(g.Read<u32>(outer + 56), 0u);
}

TEST_F(VisitsTest, CyclesAndDeepChainsEndAtTheNestingCap) {
  // Two objects whose handles name each other, never marked.
  const u32 a = env.Alloc(80), b = env.Alloc(80);
  for (const u32 o : {a, b}) g.Write<u32>(o, VisitorVtable("Class446"));
  log.names[a] = "A";
  log.names[b] = "B";
  const u32 ha = Register(a), hb = Register(b);
  g.Write<u32>(a + 24, hb);
  g.Write<u32>(b + 24, ha);
  const auto cycle = Visit(a, kCallback);
  // Each entered object reports itself; the member past the cap is reported.
  EXPECT_EQ(cycle.size(), members::kVisitNestingCap + 2);
  EXPECT_EQ(cycle.back(), (members::kVisitNestingCap % 2 == 0) ? "cb A -> B" : "cb B -> A");
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);

  // A chain of 5,000 one-child elements.
  std::vector<u32> chain(5000);
  for (auto& e : chain) {
    e = env.Alloc(16);
    g.Write<u32>(e, VisitorVtable("OwnedChild"));
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i) g.Write<u32>(chain[i] + 8, chain[i + 1]);
  g.Write<u32>(chain.back() + 8, 0);
  const auto deep = Visit(chain.front(), kCallback);
  EXPECT_EQ(deep.size(), members::kVisitNestingCap + 2);
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
  // The thread walks again from the top afterwards.
  g.Write<u32>(chain[3] + 8, 0);
  EXPECT_EQ(Visit(chain.front(), kCallback).size(), 4u);

  // Two typed references whose second owned elements hold each other.
  const u32 c = env.Alloc(24), d = env.Alloc(24);
  for (const u32 o : {c, d}) {
    g.Write<u32>(o, VisitorVtable("Class422"));
    g.Write<u32>(o + 8, o | 1);
  }
  g.Write<u32>(c + 20, d);
  g.Write<u32>(d + 20, c);
  EXPECT_EQ(Visit(c, kCallback).size(), members::kVisitNestingCap + 2);
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
}

}  // namespace
}  // namespace corvale::guest::script
