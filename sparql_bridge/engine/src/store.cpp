/*
 * Gives terms dense integer ids and keeps the triples in three sorted orders, so that a lookup is
 * a slice of one array. Triples are collected in one list in any order; freeze sorts it, drops
 * duplicates, derives the other two orders and their start tables, and after that changes are
 * refused. A lookup picks the order that begins with its bound components and narrows it in
 * range_of. The slices point into the store's own arrays and are not copies.
 */
#include "sparql/store.hpp"

#include <algorithm>
#include <array>

namespace sparql {

// ---- Dictionary: open addressing over ids, so each term is held only once.

void Dictionary::reserve(std::size_t n) {
  terms_.reserve(n);
  while (slots_.size() < n * 2) grow();
}

// Rebuilds the table from `terms_`, at twice the size. Terms go back in id order, so the latest
// one is still placed last, which is what truncate depends on.
void Dictionary::grow() {
  // The capacity stays a power of two, so `& (cap - 1)` can stand for the remainder.
  std::size_t cap = slots_.empty() ? 64 : slots_.size() * 2;
  std::vector<TermId> fresh(cap, kNoTerm);
  TermHash h;
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    std::size_t pos = h(terms_[i]) & (cap - 1);
    while (fresh[pos] != kNoTerm) pos = (pos + 1) & (cap - 1);
    // A slot holds the id, not the index: with a `first_` of 1 the term at index 0 is stored as 1,
    // and `id - first_` leads back to it.
    fresh[pos] = static_cast<TermId>(i + first_);
  }
  slots_.swap(fresh);
}

TermId Dictionary::find(const Term& term) const {
  // Without slots the mask below would wrap round to the largest size_t.
  if (slots_.empty()) return kNoTerm;
  std::size_t mask = slots_.size() - 1;
  std::size_t pos = TermHash{}(term) & mask;
  while (true) {
    TermId id = slots_[pos];
    // An empty slot proves the term absent, as intern would have used it. There is such a slot
    // because intern fills at most half the table.
    if (id == kNoTerm) return kNoTerm;
    if (terms_[id - first_] == term) return id;
    pos = (pos + 1) & mask;
  }
}

// Probing is linear and only the latest term is ever taken out, so taking it
// back leaves exactly the table there was before it came.
void Dictionary::truncate(std::size_t n) {
  std::size_t mask = slots_.size() - 1;
  while (terms_.size() > n) {
    TermId id = static_cast<TermId>(terms_.size() - 1 + first_);
    std::size_t pos = TermHash{}(terms_.back()) & mask;
    while (slots_[pos] != id) pos = (pos + 1) & mask;
    slots_[pos] = kNoTerm;
    terms_.pop_back();
  }
}

TermId Dictionary::intern(const Term& term) {
  // Growing has to come before the probe, since it moves the slots and `pos` would no longer fit.
  // It can happen even if the term turns out to be known.
  if ((terms_.size() + 1) * 2 > slots_.size()) grow();
  std::size_t mask = slots_.size() - 1;
  std::size_t pos = TermHash{}(term) & mask;
  while (true) {
    TermId id = slots_[pos];
    if (id == kNoTerm) break;
    if (terms_[id - first_] == term) return id;
    pos = (pos + 1) & mask;
  }
  // The term is stored before its slot is set, so if push_back throws, the table does not point at
  // a missing term.
  terms_.push_back(term);
  TermId id = static_cast<TermId>(terms_.size() - 1 + first_);
  slots_[pos] = id;
  return id;
}

// ---- Store

namespace {
// Compares all three components, so equal triples end up side by side, as std::unique in freeze
// requires.
struct BySpo {
  bool operator()(const Triple& a, const Triple& b) const {
    if (a.s != b.s) return a.s < b.s;
    if (a.p != b.p) return a.p < b.p;
    return a.o < b.o;
  }
};
// Serves lookups by predicate, or by predicate and object.
struct ByPos {
  bool operator()(const Triple& a, const Triple& b) const {
    if (a.p != b.p) return a.p < b.p;
    if (a.o != b.o) return a.o < b.o;
    return a.s < b.s;
  }
};
// Serves lookups by object, or by object and subject.
struct ByOsp {
  bool operator()(const Triple& a, const Triple& b) const {
    if (a.o != b.o) return a.o < b.o;
    if (a.s != b.s) return a.s < b.s;
    return a.p < b.p;
  }
};

// Range of a sorted permutation whose first `n` key components equal `want`,
// searched within the range of its first component.
template <class Key>
std::span<const Triple> range_of(const std::vector<Triple>& all, const std::vector<std::uint32_t>& starts, Key key,
                                 std::array<TermId, 3> want, int n) {
  // The table has ids + 2 entries, and a range needs the entry after its own. Before freeze the
  // table is empty, so this returns nothing.
  if (want[0] + std::size_t{1} >= starts.size()) return {};  // a term the store does not hold
  std::span<const Triple> v(all.data() + starts[want[0]], starts[want[0] + 1] - starts[want[0]]);
  if (n == 1) return v;
  // The first component is equal throughout `v`, so comparison starts at 1. This finds the first
  // triple not below `want`.
  auto lo = std::partition_point(v.begin(), v.end(), [&](const Triple& t) {
    auto k = key(t);
    for (int i = 1; i < n; ++i)
      if (k[i] != want[i]) return k[i] < want[i];
    return false;
  });
  // From `lo` on nothing is below `want`, so this stops at the first triple above it.
  auto hi = std::partition_point(lo, v.end(), [&](const Triple& t) {
    auto k = key(t);
    for (int i = 1; i < n; ++i)
      if (k[i] != want[i]) return k[i] < want[i];
    return true;
  });
  return {v.data() + (lo - v.begin()), static_cast<std::size_t>(hi - lo)};
}

// Where each first key component's range begins in a sorted permutation: ids
// are dense, so an array by id finds it without a search over the whole store.
template <class First>
std::vector<std::uint32_t> first_key_starts(const std::vector<Triple>& v, std::size_t ids, First first) {
  std::vector<std::uint32_t> starts(ids + 2, 0);
  // Counts go one place higher than the id, so the running sum turns them into starts. Keys 1, 1,
  // 3 with three ids give 0 0 2 2 3: id 1 covers 0 to 2, id 2 is empty and id 3 covers 2 to 3, the
  // end excluded.
  for (const Triple& t : v) ++starts[first(t) + 1];
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  return starts;
}
}  // namespace

TermId Store::intern(const Term& term) {
  if (frozen_) throw StoreError("the store is frozen");
  return dict_.intern(term);
}

void Store::add(TermId s, TermId p, TermId o) {
  if (frozen_) throw StoreError("the store is frozen");
  // freeze uses these ids as array indexes, so an id from elsewhere must not get in.
  if (!dict_.owns(s) || !dict_.owns(p) || !dict_.owns(o)) throw StoreError("triple uses an unknown term id");
  spo_.push_back({s, p, o});
}

void Store::add(const Term& s, const Term& p, const Term& o) {
  if (s.is_literal()) throw StoreError("literal subject: " + s.to_string());
  if (!p.is_iri()) throw StoreError("predicate is not an IRI: " + p.to_string());
  // The checks come first, so a refused triple leaves no new terms behind. C++ does not fix the
  // order of the three calls, so nothing may rely on which term gets the lower id.
  add(intern(s), intern(p), intern(o));
}

void Store::reserve(std::size_t triples) {
  spo_.reserve(triples);
  dict_.reserve(triples);
}

void Store::freeze() {
  if (frozen_) return;
  std::sort(spo_.begin(), spo_.end(), BySpo{});
  spo_.erase(std::unique(spo_.begin(), spo_.end()), spo_.end());
  spo_.shrink_to_fit();
  // Copied after duplicates are gone, so the other two orders have none either.
  pos_ = spo_;
  std::sort(pos_.begin(), pos_.end(), ByPos{});
  osp_ = spo_;
  std::sort(osp_.begin(), osp_.end(), ByOsp{});
  nodes_.reserve(spo_.size());
  for (const Triple& t : spo_) {
    // `spo_` is sorted by subject, so comparing with the last entry skips repeats. A term that is
    // both subject and object is still listed twice until the sort below.
    if (nodes_.empty() || nodes_.back() != t.s) nodes_.push_back(t.s);
  }
  for (const Triple& t : osp_) {
    if (nodes_.empty() || nodes_.back() != t.o) nodes_.push_back(t.o);
  }
  // The start tables hold 32-bit offsets, so this must be checked before they are built.
  if (spo_.size() > UINT32_MAX) throw StoreError("more than 4294967295 triples");
  std::size_t ids = dict_.size();
  spo_starts_ = first_key_starts(spo_, ids, [](const Triple& t) { return t.s; });
  pos_starts_ = first_key_starts(pos_, ids, [](const Triple& t) { return t.p; });
  osp_starts_ = first_key_starts(osp_, ids, [](const Triple& t) { return t.o; });
  std::sort(nodes_.begin(), nodes_.end());
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end()), nodes_.end());
  nodes_.shrink_to_fit();
  // Set last, so a failure above does not leave the store marked as frozen.
  frozen_ = true;
}

// An id of 0 leaves that position open. The bound positions always come first in the chosen order:
// subject and object without predicate, for instance, use `osp_`, where they are the two leading
// keys.
std::span<const Triple> Store::match(TermId s, TermId p, TermId o) const {
  using K = std::array<TermId, 3>;
  auto spo = [](const Triple& t) { return K{t.s, t.p, t.o}; };
  auto pos = [](const Triple& t) { return K{t.p, t.o, t.s}; };
  auto osp = [](const Triple& t) { return K{t.o, t.s, t.p}; };
  if (s) {
    if (p) return range_of(spo_, spo_starts_, spo, {s, p, o}, o ? 3 : 2);
    if (o) return range_of(osp_, osp_starts_, osp, {o, s, 0}, 2);
    return range_of(spo_, spo_starts_, spo, {s, 0, 0}, 1);
  }
  if (p) return range_of(pos_, pos_starts_, pos, {p, o, 0}, o ? 2 : 1);
  if (o) return range_of(osp_, osp_starts_, osp, {o, 0, 0}, 1);
  return spo_;
}

// Like match, but the slice may also contain triples with another predicate. For an object with at
// most 16 triples it returns them all, which saves the two binary searches; whoever uses it has to
// compare the predicate.
std::span<const Triple> Store::candidates(TermId s, TermId p, TermId o) const {
  constexpr std::size_t kFew = 16;
  if (!s && p && o && o + std::size_t{1} < osp_starts_.size()) {
    std::size_t b = osp_starts_[o], e = osp_starts_[o + 1];
    if (e - b <= kFew) return {osp_.data() + b, e - b};
  }
  return match(s, p, o);
}

// Open positions work here too: with only `s` given, it tells whether `s` is the subject of some
// triple.
bool Store::contains(TermId s, TermId p, TermId o) const { return !match(s, p, o).empty(); }

}  // namespace sparql
