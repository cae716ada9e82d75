#pragma once

// The GJK intersection query as plain host code over native vectors: the
// guest query's simplex cases, candidates and order of tests, over any
// support function. The tests run it in double precision as a reference;
// the benchmark runs it in single precision as the peer of the guest query.

#include <array>
#include <cmath>
#include <utility>

namespace corvale::guest::world::host_gjk {

template <class T>
using Vec = std::array<T, 3>;

template <class T>
T Dot(const Vec<T>& a, const Vec<T>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
template <class T>
Vec<T> Sub(const Vec<T>& a, const Vec<T>& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
template <class T>
Vec<T> Add(const Vec<T>& a, const Vec<T>& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
template <class T>
Vec<T> Scale(const Vec<T>& a, T s) { return {a[0] * s, a[1] * s, a[2] * s}; }
template <class T>
Vec<T> Cross(const Vec<T>& a, const Vec<T>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The direction from the line along e towards v, square to e.
template <class T>
Vec<T> Perp(const Vec<T>& e, const Vec<T>& v) { return Cross(e, Cross(v, e)); }
template <class T>
Vec<T> Neg(const Vec<T>& a) { return {-a[0], -a[1], -a[2]}; }
template <class T>
T Normalise(Vec<T>& v) {
  const T l = std::sqrt(Dot(v, v));
  if (l > 0) v = Scale(v, T(1) / l);
  return l;
}
template <class T>
T Clamp(T t, T l) { return t <= 0 ? T(0) : (t >= l ? l : t); }
// The point of the segment p-q nearest the origin.
template <class T>
Vec<T> Nearest(const Vec<T>& p, const Vec<T>& q) {
  Vec<T> e = Sub(q, p);
  const T l = Normalise(e);
  return Add(p, Scale(e, Clamp(Dot(Neg(p), e), l)));
}

template <class T>
struct Simplex {
  std::array<Vec<T>, 4> p;
  int n = 0;
};

template <class T>
void Triangle(Simplex<T>& s, Vec<T>& d) {
  const Vec<T> c = s.p[0], b = s.p[1], a = s.p[2], ao = Neg(a), ab = Sub(b, a), ac = Sub(c, a), n = Cross(ac, ab);
  auto ab_step = [&] {
    if (Dot(ab, ao) > 0) {
      s.p[0] = b, s.p[1] = a, s.n = 2;
      d = Perp(ab, ao);
    } else {
      s.p[0] = a, s.n = 1;
      d = ao;
    }
  };
  if (Dot(Cross(ac, n), ao) > 0) {
    if (Dot(ac, ao) > 0) {
      s.p[1] = a, s.n = 2;
      d = Perp(ac, ao);
    } else {
      ab_step();
    }
  } else if (Dot(Cross(n, ab), ao) > 0) {
    ab_step();
  } else if (Dot(n, ao) > 0) {
    d = n;
  } else {
    s.p[0] = b, s.p[1] = c;
    d = Neg(n);
  }
}

// True when the tetrahedron encloses the origin; otherwise the simplex and
// the direction become the feature nearest the origin.
template <class T>
bool Tetrahedron(Simplex<T>& s, Vec<T>& d) {
  const Vec<T> dd = s.p[0], c = s.p[1], b = s.p[2], a = s.p[3], ao = Neg(a);
  T best = Dot(a, a);
  Simplex<T> kept;
  kept.p[0] = a, kept.n = 1;
  Vec<T> heading = ao;
  for (const Vec<T>& x : {b, c, dd}) {
    Vec<T> e = Sub(x, a);
    const T l = Normalise(e);
    const Vec<T> p = Add(a, Scale(e, Clamp(Dot(ao, e), l)));
    if (Dot(p, p) < best) {
      best = Dot(p, p);
      kept.p[0] = x, kept.p[1] = a, kept.n = 2;
      heading = Perp(e, ao);
    }
  }
  bool inside = true;
  const std::array<std::array<Vec<T>, 2>, 3> faces = {{{dd, c}, {b, dd}, {c, b}}};
  for (const auto& [x0, x1] : faces) {
    const Vec<T> e0 = Sub(x0, a), e1 = Sub(x1, a), n = Cross(e0, e1);
    if (Dot(n, ao) <= 0) continue;
    const T d00 = Dot(e0, e0), d11 = Dot(e1, e1), d01 = Dot(e0, e1), den = d00 * d11 - d01 * d01;
    if (den == 0) continue;
    inside = false;
    const T r = T(1) / den, v = r * (d11 * Dot(e0, ao) - d01 * Dot(e1, ao)),
            w = r * (d00 * Dot(e1, ao) - d01 * Dot(e0, ao)), u = 1 - w - v;
    Vec<T> p;
    if (u >= 0 && v >= 0 && w >= 0) p = Add(Add(Scale(a, u), Scale(x0, v)), Scale(x1, w));
    else if (u >= 0 && v >= 0) p = Nearest(a, x0);
    else if (v > 0 && w >= 0) p = Nearest(x0, x1);
    else if (v > 0) p = u >= 0 ? a : x0;
    else if (w < 0) p = u >= 0 ? a : (v < 0 ? x1 : x0);
    else if (u < 0) p = v < 0 ? x1 : x0;
    else p = Nearest(x1, a);
    if (Dot(p, p) < best) {
      best = Dot(p, p);
      kept.p[0] = x0, kept.p[1] = x1, kept.p[2] = a, kept.n = 3;
      heading = n;
    }
  }
  if (inside) return true;
  s = kept;
  d = heading;
  if (s.n == 3) Triangle(s, d);
  return false;
}

// The verdict and the simplex's point count after at most 100 updates, from
// the first direction; `support(d)` is the Minkowski difference's support
// point in the direction d (normalised by the caller of this query's form).
template <class T, class Support>
std::pair<bool, int> Intersect(const Support& support, const Vec<T>& first) {
  Simplex<T> s;
  s.p[0] = support(first), s.n = 1;
  Vec<T> d = Neg(s.p[0]);
  for (int k = 0; k < 100; ++k) {
    const Vec<T> w = support(d);
    if (Dot(w, d) < 0) return {false, s.n};
    s.p[s.n++] = w;
    if (s.n == 2) {
      const Vec<T> p = s.p[1], q = s.p[0], ab = Sub(q, p), ao = Neg(p);
      if (Dot(ab, ao) > 0) {
        d = Perp(ab, ao);
      } else {
        s.p[0] = p, s.n = 1;
        d = ao;
      }
    } else if (s.n == 3) {
      Triangle(s, d);
    } else if (Tetrahedron(s, d)) {
      return {true, 4};
    }
  }
  return {false, s.n};
}

}  // namespace corvale::guest::world::host_gjk
