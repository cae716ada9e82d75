#include "guest/platform/sorting.h"

#include <bit>

#include "guest/core/threads.h"
#include "guest/kit/vector.h"
#include "guest/platform/device_state.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::platform {

namespace {

// One of the chain sort's list descriptors.
struct Chain {
  u32 head = 0;
  u32 tail = 0;
  u32 count = 0;
};

u32 PopFront(Guest& g, Chain& list) {
  const u32 e = list.head;
  list.head = g.Read<u32>(e + kChainNext);
  --list.count;
  return e;
}

void PushFront(Guest& g, Chain& list, u32 e) {
  g.Write<u32>(e + kChainNext, list.head);
  list.head = e;
  if (list.tail == 0) list.tail = e;
  ++list.count;
}

void Append(Guest& g, Chain& list, u32 e) {
  if (list.tail != 0) {
    g.Write<u32>(list.tail + kChainNext, e);
  } else {
    list.head = e;
  }
  list.tail = e;
  ++list.count;
}

// Compares one key of a draw-chain element; answers whether it decided.
template <class T>
bool Decides(T a, T b, bool& less) {
  if (a < b) {
    less = true;
    return true;
  }
  if (b < a) {
    less = false;
    return true;
  }
  return false;
}

// A record below another when its signed key is smaller; when either pointer
// is null the pointers themselves are compared.
bool KeyedLess(Guest& g, u32 x, u32 y) {
  if (x == 0 || y == 0) return x < y;
  return g.Read<s32>(x + kKeyedRecordKey) < g.Read<s32>(y + kKeyedRecordKey);
}

u32 RingNext(Guest& g, u32 e, u32 old_head) {
  const u32 next = g.Read<u32>(e + kRingNext);
  return next == old_head ? 0 : next;
}

}  // namespace

// The keys in turn, each ascending: the word 16 bytes in without its low two
// bits; when its bit 12 is set the float 24 bytes in (unordered floats decide
// nothing); the low two bits; the byte 43 bytes in; the first word; the first
// word of the record the pointer 8 bytes in names (none for a null pointer);
// the word 28 bytes in.
u8 DrawOrderLess(Guest& g, u32, u32 a, u32 b) {
  bool less = false;
  const u32 wa = g.Read<u32>(a + 16), wb = g.Read<u32>(b + 16);
  if (Decides(wa & ~3u, wb & ~3u, less)) return less;
  if (wa & 0x1000) {
    EnterScalarFloatMode(g.ctx);
    if (Decides(g.Read<float>(a + 24), g.Read<float>(b + 24), less)) return less;
  }
  if (Decides(wa & 3u, wb & 3u, less)) return less;
  if (Decides(g.Read<u8>(a + 43), g.Read<u8>(b + 43), less)) return less;
  if (Decides(g.Read<u32>(a), g.Read<u32>(b), less)) return less;
  const u32 pa = g.Read<u32>(a + 8), pb = g.Read<u32>(b + 8);
  if (Decides(pa != 0 ? g.Read<u32>(pa) : 0u, pb != 0 ? g.Read<u32>(pb) : 0u, less)) return less;
  if (Decides(g.Read<u32>(a + 28), g.Read<u32>(b + 28), less)) return less;
  return 0;
}

u32 KeyLess(Guest& g, u32, u32 a, u32 b) {
  const u32 ka = g.CallVirtual<u32>(a, 3);
  const u32 kb = g.CallVirtual<u32>(b, 3);
  return ka < kb ? 1 : 0;
}

void ChainMergeSort(Guest& g, u32 head_address, u32 context) {
  Chain in[2], out[2];
  unsigned dealt = 0;
  for (u32 e = g.Read<u32>(head_address); e != 0; ++dealt) {
    const u32 next = g.Read<u32>(e + kChainNext);
    PushFront(g, in[dealt % 2], e);
    e = next;
  }
  for (u32 run = 1; in[1].count != 0; run *= 2) {
    out[0] = out[1] = Chain{};
    unsigned current = 0;
    while (in[0].count != 0) {
      u32 left0 = run, left1 = run;
      while (left0 != 0 && in[0].count != 0 && left1 != 0 && in[1].count != 0) {
        if (DrawOrderLess(g, context, in[1].head, in[0].head) != 0) {
          Append(g, out[current], PopFront(g, in[1]));
          --left1;
        } else {
          Append(g, out[current], PopFront(g, in[0]));
          --left0;
        }
      }
      for (; left0 != 0 && in[0].count != 0; --left0) Append(g, out[current], PopFront(g, in[0]));
      for (; left1 != 0 && in[1].count != 0; --left1) Append(g, out[current], PopFront(g, in[1]));
      current ^= 1;
    }
    in[0] = out[0];
    in[1] = out[1];
  }
  if (in[0].count >= 2) g.Write<u32>(in[0].tail + kChainNext, 0);
  g.Write<u32>(head_address, in[0].head);
}
// The draw-entry chain sort: (address of the head, a word not read).
GUEST_FUNCTION(0x820B2408, ChainMergeSort);

void RingMergeSort(Guest& g, u32 head_address, u32 context) {
  if (g.Read<u32>(head_address) == 0) return;
  for (u32 k = 1;; k *= 2) {
    const u32 old_head = g.Read<u32>(head_address);
    u32 p = old_head, tail = 0, merges = 0;
    while (p != 0) {
      ++merges;
      u32 q = p, psize = 0;
      while (psize < k && q != 0) {
        ++psize;
        q = RingNext(g, q, old_head);
      }
      u32 qsize = k;
      while (psize > 0 || (qsize > 0 && q != 0)) {
        u32 e;
        // Equal keys: the element of the second run comes first.
        if (psize != 0 && (qsize == 0 || q == 0 || KeyLess(g, context, p, q) != 0)) {
          e = p;
          p = RingNext(g, p, old_head);
          --psize;
        } else {
          e = q;
          q = RingNext(g, q, old_head);
          --qsize;
        }
        if (tail != 0) {
          g.Write<u32>(tail + kRingNext, e);
        } else {
          g.Write<u32>(head_address, e);
        }
        g.Write<u32>(e + kRingPrevious, tail);
        tail = e;
      }
      p = q;
    }
    const u32 head = g.Read<u32>(head_address);
    g.Write<u32>(tail + kRingNext, head);
    g.Write<u32>(head + kRingPrevious, tail);
    if (merges <= 1) return;
  }
}
GUEST_FUNCTION(0x820B25E8, RingMergeSort);

namespace {
u32 ArrayAt(Guest& g, u32 array, s32 i) { return g.Read<u32>(array + 4 * static_cast<u32>(i)); }
}  // namespace

s32 LowerBoundByKey(Guest& g, u32 array, s32 first, s32 last, s32 key_index) {
  const u32 key = ArrayAt(g, array, key_index);
  for (s32 length = last - first; length > 0;) {
    const s32 half = length / 2;
    const s32 mid = first + half;
    if (KeyedLess(g, ArrayAt(g, array, mid), key)) {
      first = mid + 1;
      length = length - half - 1;
    } else {
      length = half;
    }
  }
  return first;
}

s32 UpperBoundByKey(Guest& g, u32 array, s32 first, s32 last, s32 key_index) {
  const u32 key = ArrayAt(g, array, key_index);
  for (s32 length = last - first; length > 0;) {
    const s32 half = length / 2;
    const s32 mid = first + half;
    if (KeyedLess(g, key, ArrayAt(g, array, mid))) {
      length = half;
    } else {
      first = mid + 1;
      length = length - half - 1;
    }
  }
  return first;
}

s8 CompareThreeWay(Guest& g, u32 a, u32 b) {
  if ((g.Call(guest::objects::routine::FiveKeyLess, a, b) & 0xFF) != 0) return -1;
  if ((g.Call(guest::objects::routine::FiveKeyLess, b, a) & 0xFF) != 0) return 1;
  return 0;
}
// The sorted trees' comparator (payload, node), which their callers name
// SortedTreeCompare.
GUEST_FUNCTION(0x820B2768, CompareThreeWay);

s32 CompareVectorsThreeWay(Guest& g, u32 a, u32 b) {
  const Vec128 va = LoadVector(g.base, a), vb = LoadVector(g.base, b);
  const Vec128 control = LoadVector(g.base, guest::core::title::kVectorComparePermute);
  const Vec128 lt = VectorCompareGreaterThanFloat(g.ctx, vb, va);
  const Vec128 gt = VectorCompareGreaterThanFloat(g.ctx, va, vb);
  const u32 less = WordElement(VectorPermute(lt, lt, control), 0);
  const u32 greater = WordElement(VectorPermute(gt, gt, control), 0);
  if (less > greater) return -1;
  return greater > less ? 1 : 0;
}

// Every step rounds to single precision, as the title computes it.
s32 RandomIntInRange(Guest& g, s32 lo, s32 hi) {
  const u32 drawn = g.Call(guest::core::routine::RandomInt);
  EnterScalarFloatMode(g.ctx);
  const float u = static_cast<float>(drawn);
  const float scaled = u * TitleFloat(g, guest::core::title::kRandomTripleScale);
  const float span = static_cast<float>(static_cast<s32>(static_cast<u32>(hi) - static_cast<u32>(lo))) +
                     TitleFloat(g, guest::core::title::kFloatOne);
  const s32 n = static_cast<s32>(ConvertToWordTruncated(scaled * span));
  // The sum is taken whole, so that a large n gives hi rather than wrapping
  // below lo.
  const s64 sum = s64{lo} + n;
  return sum > hi ? hi : static_cast<s32>(sum);
}
GUEST_FUNCTION(0x820B2DE0, RandomIntInRange);

// (record, node) -> s32: the order of two 16-byte records, their four words
// compared in turn as unsigned numbers (negative: the record goes first, 0:
// equal). Words, not floats, so that every record has its place: a NaN
// component or a zero of either sign still orders one way.
s32 CompareTreeRecord(Guest& g, u32 record, u32 node) {
  for (u32 k = 0; k < 4; ++k) {
    const u32 a = g.Read<u32>(record + 4 * k), b = g.Read<u32>(node + 4 * k);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}
GUEST_FUNCTION(0x820B27C8, CompareTreeRecord);

}  // namespace corvale::guest::platform
