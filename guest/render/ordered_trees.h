#pragma once

#include "guest/kit/kit.h"

// Binary search trees whose nodes carry their links inline at an offset L:
// L the parent word (bit 0 the node's colour: set black, clear red), L + 4 the
// left child, L + 8 the right child. The header holds the root at +0 and the
// node count at +4. One set of link helpers and rotations serves every layout
// (L = 4, 16, 20 and the sorted tree's 96).
namespace corvale::guest::render::ordered_tree {

inline constexpr u32 kBlack = 1;

template <u32 L>
struct Links {
  static u32 Word(const Guest& g, u32 n) { return g.Read<u32>(n + L); }
  static u32 Parent(const Guest& g, u32 n) { return Word(g, n) & ~kBlack; }
  static u32 Left(const Guest& g, u32 n) { return g.Read<u32>(n + L + 4); }
  static u32 Right(const Guest& g, u32 n) { return g.Read<u32>(n + L + 8); }
  static bool IsBlack(const Guest& g, u32 n) { return (Word(g, n) & kBlack) != 0; }
  static bool IsRed(const Guest& g, u32 n) { return n != 0 && !IsBlack(g, n); }
  static void SetLeft(Guest& g, u32 n, u32 v) { g.Write<u32>(n + L + 4, v); }
  static void SetRight(Guest& g, u32 n, u32 v) { g.Write<u32>(n + L + 8, v); }
  // The parent address changes; the node keeps its own colour.
  static void SetParent(Guest& g, u32 n, u32 parent) { g.Write<u32>(n + L, parent | (Word(g, n) & kBlack)); }
  static void SetBlack(Guest& g, u32 n) { g.Write<u32>(n + L, Word(g, n) | kBlack); }
  static void SetRed(Guest& g, u32 n) { g.Write<u32>(n + L, Word(g, n) & ~kBlack); }

  // Puts `child` where `node` hangs below `parent` (the root word when 0).
  static void Replace(Guest& g, u32 tree, u32 parent, u32 node, u32 child) {
    if (parent == 0) {
      g.Write<u32>(tree, child);
    } else if (Left(g, parent) == node) {
      SetLeft(g, parent, child);
    } else {
      SetRight(g, parent, child);
    }
  }
};

// A rotation at `node` keeps the in-order sequence and every node's colour,
// except that the child taking the place of a node that was the root becomes
// the root and is coloured black, at every link offset.
template <u32 L>
void RotateLeft(Guest& g, u32 tree, u32 node) {
  using T = Links<L>;
  const u32 pivot = T::Right(g, node);
  if (pivot == 0) return;
  const u32 inner = T::Left(g, pivot);
  T::SetRight(g, node, inner);
  if (inner != 0) T::SetParent(g, inner, node);
  const u32 parent = T::Parent(g, node);
  T::SetParent(g, pivot, parent);
  T::Replace(g, tree, parent, node, pivot);
  if (parent == 0) T::SetBlack(g, pivot);
  T::SetLeft(g, pivot, node);
  T::SetParent(g, node, pivot);
}

template <u32 L>
void RotateRight(Guest& g, u32 tree, u32 node) {
  using T = Links<L>;
  const u32 pivot = T::Left(g, node);
  if (pivot == 0) return;
  const u32 inner = T::Right(g, pivot);
  T::SetLeft(g, node, inner);
  if (inner != 0) T::SetParent(g, inner, node);
  const u32 parent = T::Parent(g, node);
  T::SetParent(g, pivot, parent);
  T::Replace(g, tree, parent, node, pivot);
  if (parent == 0) T::SetBlack(g, pivot);
  T::SetRight(g, pivot, node);
  T::SetParent(g, node, pivot);
}

}  // namespace corvale::guest::render::ordered_tree
