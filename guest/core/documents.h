#pragma once

#include "guest/kit/kit.h"

// Text documents: elements with their attributes and children, and the tree
// of the names they use.
namespace corvale::guest::core {

struct TextTree {
  be<u32> root;
  be<u32> count;
  be<u32> heap;
};
GUEST_SIZE(TextTree, 12);

inline constexpr u32 kTreeKeySize = 32;

struct TextTreeNode {
  char key[kTreeKeySize];
  be<u32> parent;  // bit 0: black
  be<u32> left;
  be<u32> right;
};
GUEST_SIZE(TextTreeNode, 44);
GUEST_OFFSET(TextTreeNode, parent, 32);

struct TextDocument {
  be<u32> first;
  u8 status;
  u8 pad[3];
  TextTree names;
};
GUEST_SIZE(TextDocument, 20);
GUEST_OFFSET(TextDocument, names, 8);

struct TextElement {
  be<u32> vtable;
  be<u32> kind;  // 0 element, 1 attribute
  be<u32> name;  // name-tree node
  be<u32> text;
  be<u32> next;
  be<u32> previous;
  be<u32> attributes;
  be<u32> children;
  be<u32> same_named;  // counted pointer array on the first element of a name
};
GUEST_SIZE(TextElement, 36);
GUEST_OFFSET(TextElement, text, 12);
GUEST_OFFSET(TextElement, next, 16);
GUEST_OFFSET(TextElement, attributes, 24);
GUEST_OFFSET(TextElement, children, 28);
GUEST_OFFSET(TextElement, same_named, 32);

inline constexpr u32 kTextAttributeSize = 24;

}  // namespace corvale::guest::core
