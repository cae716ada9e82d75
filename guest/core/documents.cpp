// Text documents: a tree of named elements with attributes and texts, names
// interned in a red-black tree of 32-byte keys, and path queries that find or
// create elements and attributes.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/ring.h"
#include "guest/core/documents.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

namespace {

// Resolves textual paths to elements and attributes of a document, adding the missing ones when
// asked. TextDocumentResolvePath cuts the path into steps and feeds each result to
// TextDocumentResolveStep as the next parent; the text, count and attribute queries are thin
// layers over it. Siblings and attributes hang in circular rings whose head word holds the first
// member. Names are interned through TextTreeInsert, so members point at tree nodes instead of
// owning strings. Failures to intern, allocate or set a text clear the document's status.
TextTreeNode& Node(const Guest& g, u32 node) { return g.At<TextTreeNode>(node); }
// Bit 0 of the parent word holds the colour, so it must be masked off before the word serves as an
// address. A result of 0 marks the root.
u32 ParentOf(const Guest& g, u32 node) { return Node(g, node).parent & ~1u; }
// A missing child counts as black, so TextTreeInsert can ask about an uncle that does not exist.
bool IsBlack(const Guest& g, u32 node) { return node == 0 || (Node(g, node).parent & 1) != 0; }
// Keeps the node's own colour bit. The parent passed in must have bit 0 clear, or it would turn a
// red node black.
void SetParent(const Guest& g, u32 node, u32 parent) {
  Node(g, node).parent = parent | (Node(g, node).parent & 1);
}
void SetBlack(const Guest& g, u32 node, bool black) {
  Node(g, node).parent = (Node(g, node).parent & ~1u) | (black ? 1u : 0u);
}

TextElement& Element(const Guest& g, u32 e) { return g.At<TextElement>(e); }

// Links a member at the tail of the ring whose head is at `head_word`.
void LinkAtTail(Guest& g, u32 head_word, u32 member) {
  RingAppend<&TextElement::next, &TextElement::previous>(g, head_word, member);
}

// Looks the heap up by the document's own address, so new members land in the heap that holds the
// document.
u32 DocumentHeap(Guest& g, u32 doc) { return g.Call(guest::core::routine::FindHeapForPointer, doc); }

// Passes a missing heap on as a failed allocation, which leaves callers a single zero to test.
u32 AllocIn(Guest& g, u32 heap, u32 size) {
  if (heap == 0) return 0;
  return g.CallVirtual<u32>(g.At<Heap>(heap).arena.value(), kArenaSlotAlloc, size, 4u, 0u, 0u);
}

void Fail(Guest& g, u32 doc) { g.At<TextDocument>(doc).status = 0; }

// Interns a name; 0 when that fails.
u32 Intern(Guest& g, u32 doc, u32 name) {
  GuestFrame frame(g, kTreeKeySize);
  const u32 key = frame.Locals();
  std::memset(g.Host(key), 0, kTreeKeySize);
  if (name != 0) g.Call(guest::core::routine::StrCopyBounded, key, name, kTreeKeySize);
  // The forced terminator limits a stored name to 31 characters. A null name leaves the buffer
  // zeroed and is interned as an empty key.
  g.Write<u8>(key + kTreeKeySize - 1, 0);
  // With overwrite off and return_existing on, a name already in the tree yields its present node,
  // so members with equal names share one.
  return g.Call(guest::core::routine::TextTreeInsert, doc + static_cast<u32>(offsetof(TextDocument, names)), key, u8{0},
                     u8{1});
}

// The key sits at offset 0 of a tree node, so the node's address doubles as the address of its
// string.
bool NameIs(Guest& g, u32 member, u32 name) {
  const u32 node = Element(g, member).name;
  return node != 0 && g.Call(guest::core::routine::StrCompare, node, name, u8{0}) == 0;
}

// A new attribute named `name` linked at the tail of e's attributes.
u32 NewAttribute(Guest& g, u32 doc, u32 name) {
  // The attribute is returned unlinked. Callers append it to a ring themselves, which lets
  // TextDocumentResolveStep give it a value first.
  const u32 node = Intern(g, doc, name);
  if (node == 0) {
    Fail(g, doc);
    return 0;
  }
  // An attribute's 24 bytes cover only the first six words of TextElement, up to previous. The
  // attributes, children and same_named fields lie past its end and must not be touched when kind
  // is 1.
  const u32 a = AllocIn(g, DocumentHeap(g, doc), kTextAttributeSize);
  if (a == 0) {
    Fail(g, doc);
    return 0;
  }
  std::memset(g.Host(a), 0, kTextAttributeSize);
  Element(g, a).vtable = guest::core::title::kHeapStringVtable;
  Element(g, a).kind = 1;
  Element(g, a).name = node;
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------
// The name tree

u32 TextTreeFindOrInsert(Guest& g, Ptr<TextTree> tree, u32 key, u8 overwrite, u8 return_existing, u32 created) {
  g.Write<u8>(created, 0);
  if (g[tree].root == 0) {
    g[tree].count = 1;
    g.Write<u8>(created, 1);
    const u32 node = g.Call(guest::core::routine::TextTreeNewNode, tree, key);
    g[tree].root = node;
    return node;
  }
  u32 node = g[tree].root;
  for (;;) {
    // The key is compared with the node's address because the node begins with its key. A negative
    // order goes left (offset 36), a positive one right (offset 40).
    const s32 order = g.Call(guest::core::routine::StrCompareSign, key, node);
    if (order == 0) {
      // The replacement compares equal to the old key, so the node keeps its place and the tree
      // needs no rebalancing.
      if (overwrite) {
        std::memmove(g.Host(node), g.Host(key), kTreeKeySize);
        return node;
      }
      // When return_existing is off, a duplicate gives 0, the same result as a failed insertion.
      return return_existing ? node : 0;
    }
    const u32 link = node + (order < 0 ? 36 : 40);
    const u32 child = g.Read<u32>(link);
    if (child == 0) {
      g[tree].count = g[tree].count + 1;
      g.Write<u8>(created, 1);
      const u32 fresh = g.Call(guest::core::routine::TextTreeNewNode, tree, key);
      if (fresh == 0) return 0;
      g.Write<u32>(link, fresh);
      // Only the links are set here; TextTreeInsert colours the node and restores the balance.
      SetParent(g, fresh, node);
      return fresh;
    }
    node = child;
  }
}
GUEST_FUNCTION(0x82098990, TextTreeFindOrInsert);

namespace {

// Lifts x's child y into x's place while keeping key order. Rotating left at b with right child d,
// whose left child is c, gives d the left child b, and b the right child c. The child y must
// exist, since it is read without a test.
template <bool kLeft>
void Rotate(Guest& g, Ptr<TextTree> tree, u32 x) {
  // kLeft: y is x's right child and x becomes y's left child.
  const u32 near = kLeft ? 40 : 36;  // x's link to y
  const u32 far = kLeft ? 36 : 40;   // y's link that moves to x
  const u32 y = g.Read<u32>(x + near);
  const u32 moved = g.Read<u32>(y + far);
  g.Write<u32>(x + near, moved);
  if (moved != 0) SetParent(g, moved, x);
  const u32 parent = ParentOf(g, x);
  SetParent(g, y, parent);
  if (parent == 0) {
    g[tree].root = y;
    // A parent word of 1 means no parent and black, so a node lifted to the top meets the rule
    // that the root is black.
    Node(g, y).parent = 1;
  } else if (Node(g, parent).left == x) {
    Node(g, parent).left = y;
  } else {
    Node(g, parent).right = y;
  }
  g.Write<u32>(y + far, x);
  SetParent(g, x, y);
}

}  // namespace

void TextTreeRotateLeft(Guest& g, Ptr<TextTree> tree, u32 x) { Rotate<true>(g, tree, x); }
GUEST_FUNCTION(0x82098AE0, TextTreeRotateLeft);

void TextTreeRotateRight(Guest& g, Ptr<TextTree> tree, u32 x) { Rotate<false>(g, tree, x); }
GUEST_FUNCTION(0x82098BB0, TextTreeRotateRight);

u32 TextTreeInsert(Guest& g, Ptr<TextTree> tree, u32 key, u8 overwrite, u8 return_existing) {
  GuestFrame frame(g, 8);
  const u32 created = frame.Locals();
  const u32 node = g.Call(guest::core::routine::TextTreeFindOrInsert, tree, key, overwrite, return_existing, created);
  // The created flag is written before the node is allocated, so the node has to be tested too. An
  // existing node is already balanced and returns unchanged.
  if (node == 0 || g.Read<u8>(created) == 0) return node;
  u32 x = node;
  SetBlack(g, x, false);
  // Runs while a red node has a red parent. The root is kept black, so a red parent is never the
  // root and the grandparent exists.
  while (x != g[tree].root && !IsBlack(g, ParentOf(g, x))) {
    u32 p = ParentOf(g, x);
    const u32 gp = ParentOf(g, p);
    const bool left = Node(g, gp).left == p;
    const u32 uncle = left ? Node(g, gp).right.value() : Node(g, gp).left.value();
    // With a red uncle, recolouring is enough at this level, but the grandparent turns red and may
    // now clash with its own parent, so the check moves up to it.
    if (!IsBlack(g, uncle)) {
      SetBlack(g, p, true);
      SetBlack(g, uncle, true);
      SetBlack(g, gp, false);
      x = gp;
      continue;
    }
    // An inner grandchild is first rotated to the outside. The old parent ends up as the lower
    // node and becomes x, which is why p is read again afterwards.
    if (left && x == Node(g, p).right) {
      x = p;
      g.Call(guest::core::routine::TextTreeRotateLeft, tree, x);
    } else if (!left && x == Node(g, p).left) {
      x = p;
      g.Call(guest::core::routine::TextTreeRotateRight, tree, x);
    }
    p = ParentOf(g, x);
    SetBlack(g, p, true);
    SetBlack(g, gp, false);
    // The black parent rises above the red grandparent and the loop ends. Inserting a, b, c in
    // that order reaches this with c: b turns black, a turns red, and a left rotation at a makes b
    // the root.
    g.CallAt(left ? AddressOf(guest::core::routine::TextTreeRotateRight) : AddressOf(guest::core::routine::TextTreeRotateLeft), tree, gp);
  }
  SetBlack(g, g[tree].root, true);
  return node;
}
GUEST_FUNCTION(0x8209A4B8, TextTreeInsert);

// ---------------------------------------------------------------------------
// Elements and attributes

u32 TextElementDestroy(Guest& g, u32 e) {
  Element(g, e).vtable = guest::core::title::kTextElementVtable;
  for (const u32 offset : {u32{offsetof(TextElement, children)}, u32{offsetof(TextElement, attributes)}}) {
    const u32 first = g.Read<u32>(e + offset);
    if (first == 0) continue;
    u32 member = first;
    do {
      // The successor is read before the member is deleted, as its memory is then gone. The loop's
      // end test compares only the address of first and does not read through it.
      const u32 next = Element(g, member).next;
      g.CallVirtual(member, 0, 1u);
      member = next;
    } while (member != first && member != 0);
    g.Write<u32>(e + offset, 0);
  }
  // Frees just the array of pointers. The elements it lists are ring members too and are destroyed
  // through their parent's ring.
  g.Call(guest::core::routine::FreeCountedArray, e + static_cast<u32>(offsetof(TextElement, same_named)));
  g.Call(guest::core::routine::HeapStringDestroy, e);
  return e;
}
GUEST_FUNCTION(0x8209A160, TextElementDestroy);

u32 TextElementDeletingDestructor(Guest& g, u32 e, u32 flags) {
  g.Call(guest::core::routine::TextElementDestroy, e);
  // Bit 0 of flags asks for the memory to be released as well; the ring walk in TextElementDestroy
  // passes 1. After that the returned address must not be dereferenced.
  if (flags & 1) g.Call(guest::core::routine::FreeToOwningHeap, e);
  return e;
}
GUEST_FUNCTION(0x8209B1F8, TextElementDeletingDestructor);

u32 TextDocumentFindOrAddAttribute(Guest& g, u32 doc, u32 e, u32 name, u8 create) {
  if (e == 0) return 0;
  // A null name is searched for as the empty text.
  const u32 found = RingFind(g, e + static_cast<u32>(offsetof(TextElement, attributes)),
                             FieldLinks<&TextElement::next, &TextElement::previous>{},
                             [&](u32 a) { return NameIs(g, a, name != 0 ? name : guest::core::title::kEmptyText); });
  if (found != 0) return found;
  if (create == 0) return 0;
  const u32 a = NewAttribute(g, doc, name);
  if (a == 0) return 0;
  LinkAtTail(g, e + static_cast<u32>(offsetof(TextElement, attributes)), a);
  return a;
}
GUEST_FUNCTION(0x8209C090, TextDocumentFindOrAddAttribute);

u32 TextDocumentResolveStep(Guest& g, u32 doc, u32 parent, u32 name, s32 index, u32 filter_name, u32 filter_value,
                            u8 create) {
  // The document's first word is its ring head, so the document's own address serves as the head
  // slot for top-level elements.
  const u32 ring = parent != 0 ? parent + static_cast<u32>(offsetof(TextElement, children)) : doc;
  const bool filtered = filter_name != 0 && g.Read<u8>(filter_name) != 0;
  u32 remembered = 0;
  s32 missing = index;
  const u32 head = g.Read<u32>(ring);
  if (head != 0) {
    u32 x = head;
    do {
      if (NameIs(g, x, name)) {
        // A filter takes precedence over the index: the first element of that name whose attribute
        // text equals the value is the result.
        if (filtered) {
          const u32 a = g.Call(guest::core::routine::TextDocumentFindOrAddAttribute, doc, x, filter_name, u8{0});
          const u32 text = a != 0 ? Element(g, a).text.value() : 0;
          if (a != 0 && g.Call(guest::core::routine::StrCompare, text != 0 ? text : guest::core::title::kEmptyText,
                                    filter_value != 0 ? filter_value : guest::core::title::kEmptyText, u8{0}) == 0) {
            return x;
          }
        } else if (index == 0) {
          return x;
        } else {
          // The array is consulted only when the name's first element heads
          // the ring; otherwise the step goes on as if the entry were missing.
          const u32 w = CountedArrayCount(g, Element(g, x).same_named);
          if (x == head && static_cast<u32>(index - 1) < w) {
            return g.Read<u32>(Element(g, x).same_named + 4 * static_cast<u32>(index - 1));
          }
          remembered = x;
          // The first element of a name is index 0 and entry i - 1 of its array is index i. For
          // index 3 and one entry, missing becomes 2 - 1 = 1, and the loop below adds two
          // elements, for indexes 2 and 3.
          missing = (index - 1) - static_cast<s32>(w);
          break;
        }
      }
      x = Element(g, x).next;
    } while (x != head && x != 0);
  }
  if (create == 0) return 0;
  if (remembered != 0 && missing < 0) return remembered;
  const u32 heap = DocumentHeap(g, doc);
  u32 last = 0;
  // Adds missing + 1 elements so that the last one has the wanted index. If the name is new and
  // the index is 2, r runs 2, 1, 0: the first element becomes the owner of the array and the other
  // two are entered in it.
  for (s32 r = missing; r >= 0; --r) {
    const u32 node = Intern(g, doc, name);
    const u32 e = node != 0 ? AllocIn(g, heap, sizeof(TextElement)) : 0;
    if (e == 0) {
      Fail(g, doc);
      return 0;
    }
    std::memset(g.Host(e), 0, sizeof(TextElement));
    Element(g, e).vtable = guest::core::title::kTextElementVtable;
    Element(g, e).name = node;
    if (remembered != 0) {
      const u32 field = remembered + static_cast<u32>(offsetof(TextElement, same_named));
      const u32 count = CountedArrayCount(g, g.Read<u32>(field));
      GuestFrame frame(g, 8);
      g.Write<u32>(frame.Locals(), e);
      if ((g.Call(guest::core::routine::PointerArraySetCountB, field, count + 1, frame.Locals()) & 0xFF) == 0) {
        Fail(g, doc);
        // The element is not in the ring yet, so it can be deleted directly. Linking it before the
        // array has grown would leave a freed member in the ring.
        g.CallVirtual(e, 0, 1u);
        return 0;
      }
    } else {
      remembered = e;
    }
    LinkAtTail(g, ring, e);
    last = e;
  }
  // Gives the new element the attribute the filter asked for, so the same filtered step finds it
  // next time. A failure here clears the status, but the element is still returned.
  if (filtered && last != 0) {
    if (const u32 a = NewAttribute(g, doc, filter_name)) {
      if (static_cast<u32>(g.Call(guest::core::routine::HeapStringSet, a, filter_value)) & 0xFF) {
        LinkAtTail(g, last + static_cast<u32>(offsetof(TextElement, attributes)), a);
      } else {
        Fail(g, doc);
      }
    }
  }
  return last;
}
GUEST_FUNCTION(0x8209CC50, TextDocumentResolveStep);

u32 TextDocumentResolvePath(Guest& g, u32 doc, u32 path, u8 create) {
  if (path == 0 || g.Read<u8>(path) == 0) return 0;
  // Offsets of the frame's buffers. Each read limit must fit the gap to the next offset: 80 bytes
  // for the name, 32 for the filter name, 255 within 260 for the value and 32 for the index
  // digits.
  constexpr u32 kName = 0, kFilterName = 80, kFilterValue = 112, kIndex = 372, kCursor = 404, kSize = 416;
  GuestFrame frame(g, kSize);
  const u32 locals = frame.Locals();
  const Ptr<TextCursor> cursor(locals + kCursor);
  g[cursor].fold = 0;
  g[cursor].position = path;
  auto here = [&] { return g.Read<u8>(g[cursor].position); };
  u32 current = 0;
  for (;;) {
    g.Call(guest::core::routine::TextCursorReadToken, cursor, locals + kName, s32{80}, guest::core::title::kPathNameStop, guest::core::title::kPathNameSkip);
    // Both filter buffers are emptied for each step; otherwise a filter from an earlier step would
    // apply to this one too.
    g.Write<u8>(locals + kFilterName, 0);
    g.Write<u8>(locals + kFilterValue, 0);
    s32 index = 0;
    if (here() == '[') {
      if (g.Read<u8>(g[cursor].position + 1) == '@') {
        g[cursor].position = g[cursor].position + 2;
        g.Call(guest::core::routine::TextCursorReadToken, cursor, locals + kFilterName, s32{32}, guest::core::title::kPathFilterNameStop, 0u);
        g.Call(guest::core::routine::TextCursorFindAnyOf, cursor, guest::core::title::kPathFilterEquals, 0u);
        g.Call(guest::core::routine::TextCursorFindAnyOf, cursor, guest::core::title::kPathFilterQuote, 0u);
        g.Call(guest::core::routine::TextCursorReadMarkupText, 0u, cursor, locals + kFilterValue, s32{255}, 1u);
        g.Call(guest::core::routine::TextCursorFindAnyOf, cursor, guest::core::title::kPathIndexStop, 0u);
      } else {
        g[cursor].position = g[cursor].position + 1;
        const u32 stop =
            g.Call(guest::core::routine::TextCursorReadToken, cursor, locals + kIndex, s32{32}, guest::core::title::kPathIndexStop, 0u);
        // An index without its closing bracket fails the whole path. Elements created for earlier
        // steps stay in the document.
        if (stop != ']') return 0;
        index = g.Call(guest::core::routine::StrParseInt, locals + kIndex);
        g[cursor].position = g[cursor].position + 1;
      }
    }
    // On the first pass current is 0, which selects the document's top level; after that it is the
    // element found by the step before.
    current = g.Call(guest::core::routine::TextDocumentResolveStep, doc, current, locals + kName, index,
                          locals + kFilterName, locals + kFilterValue, create);
    if (current == 0) return 0;
    // An attribute name ends the path, so the result is an attribute and not an element. The
    // filter name buffer is free for reuse because the step is finished.
    if (here() == '@') {
      g[cursor].position = g[cursor].position + 1;
      g.Call(guest::core::routine::TextCursorReadToken, cursor, locals + kFilterName, s32{32}, guest::core::title::kEmptyText, 0u);
      return g.Call(guest::core::routine::TextDocumentFindOrAddAttribute, doc, current, locals + kFilterName, create);
    }
    // Without a further separator the path ends here.
    if (g.Call(guest::core::routine::TextCursorFindAnyOf, cursor, guest::core::title::kPathSeparators, 0u) == 0) return current;
    // A separator search that leaves the cursor at the end of the text means no name follows, so
    // no step with an empty name is made.
    if (here() == 0) return current;
  }
}
GUEST_FUNCTION(0x8209D460, TextDocumentResolvePath);

// Works for elements and attributes alike, since both keep their text at the same offset. A path
// that does not resolve returns 0 without this function touching the status; a failed store clears
// it.
u32 TextDocumentSetText(Guest& g, u32 doc, u32 path, u32 text, u8 create) {
  const u32 n = g.Call(guest::core::routine::TextDocumentResolvePath, doc, path, create);
  if (n == 0) return 0;
  if (static_cast<u32>(g.Call(guest::core::routine::HeapStringSet, n, text)) & 0xFF) return 1;
  Fail(g, doc);
  return 0;
}
GUEST_FUNCTION(0x8209D968, TextDocumentSetText);

// Returns 0 only when the path does not resolve; a member without text gives the shared empty
// text. Otherwise the pointer is the member's own text, not a copy.
u32 TextDocumentGetText(Guest& g, u32 doc, u32 path) {
  const u32 n = g.Call(guest::core::routine::TextDocumentResolvePath, doc, path, u8{0});
  if (n == 0) return 0;
  const u32 text = Element(g, n).text;
  return text != 0 ? text : guest::core::title::kEmptyText;
}
GUEST_FUNCTION(0x8209D9D0, TextDocumentGetText);

u32 TextDocumentCountMatches(Guest& g, u32 doc, u32 path) {
  const u32 n = g.Call(guest::core::routine::TextDocumentResolvePath, doc, path, u8{0});
  // The kind is tested first because an attribute is too short to have a same_named field. For a
  // first element with two entries in its array the answer is 1 + 2 = 3.
  if (n == 0 || Element(g, n).kind != 0) return 0;
  return 1 + CountedArrayCount(g, Element(g, n).same_named);
}
GUEST_FUNCTION(0x8209DA18, TextDocumentCountMatches);

// An element and an unresolved path both give 0. The lookup passes create as 0, so asking adds
// nothing to the document.
u32 TextDocumentIsAttributePath(Guest& g, u32 doc, u32 path) {
  const u32 n = g.Call(guest::core::routine::TextDocumentResolvePath, doc, path, u8{0});
  return n != 0 && Element(g, n).kind == 1 ? 1 : 0;
}
GUEST_FUNCTION(0x8209DA78, TextDocumentIsAttributePath);

// The script nodes' text match asks a service's text table (a document)
// whether the text names an entry whose kind word (+4) is 1: an attribute.
bool TextTableHasFlaggedEntry(Guest& g, u32 table, u32 text) {
  return g.Call(guest::core::routine::TextDocumentIsAttributePath, table, text) != 0;
}

}  // namespace corvale::guest::core
