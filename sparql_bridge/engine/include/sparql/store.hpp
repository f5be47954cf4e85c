// In-memory RDF store of the default graph: dictionary-encoded terms and three
// sorted triple permutations, loaded in bulk and then frozen for reading.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "sparql/term.hpp"

namespace sparql {

using TermId = std::uint32_t;
inline constexpr TermId kNoTerm = 0;  // unbound / wildcard

// Interns terms to dense ids starting at 1. Lookups of a frozen dictionary only
// read, so several threads may use it at once.
class Dictionary {
 public:
  explicit Dictionary(TermId first_id = 1) : first_(first_id) {}
  TermId intern(const Term& term);
  TermId find(const Term& term) const;  // kNoTerm when absent
  const Term& term(TermId id) const { return terms_[id - first_]; }
  bool owns(TermId id) const { return id >= first_ && id - first_ < terms_.size(); }
  std::size_t size() const { return terms_.size(); }
  void reserve(std::size_t n);
  // Forgets every term but the first n, the latest first (their ids may be
  // given again).
  void truncate(std::size_t n);

 private:
  void grow();
  TermId first_;
  std::vector<Term> terms_;
  std::vector<TermId> slots_;  // open addressing; kNoTerm marks a free slot
};

struct Triple {
  TermId s, p, o;
  friend bool operator==(const Triple&, const Triple&) = default;
};

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  // Loading; refused once the store is frozen.
  TermId intern(const Term& term);
  void add(TermId s, TermId p, TermId o);
  void add(const Term& s, const Term& p, const Term& o);
  // Room for a bulk load of about this many triples.
  void reserve(std::size_t triples);
  // Sorts and deduplicates the permutations; afterwards the store only reads.
  void freeze();
  bool frozen() const { return frozen_; }

  const Dictionary& dictionary() const { return dict_; }
  std::size_t size() const { return spo_.size(); }

  // All triples matching a pattern (kNoTerm = any), as one contiguous range of
  // the permutation that has the bound positions as its key prefix.
  std::span<const Triple> match(TermId s, TermId p, TermId o) const;
  // A range holding every triple that matches and possibly others, which
  // callers compare: for (?, p, o) the few triples of o when that saves a
  // search through all of p's triples.
  std::span<const Triple> candidates(TermId s, TermId p, TermId o) const;
  std::size_t count(TermId s, TermId p, TermId o) const { return match(s, p, o).size(); }
  bool contains(TermId s, TermId p, TermId o) const;
  // Every term used as subject or object, sorted, without duplicates.
  const std::vector<TermId>& nodes() const { return nodes_; }
  std::span<const Triple> all() const { return spo_; }

 private:
  Dictionary dict_;
  std::vector<Triple> spo_, pos_, osp_;
  std::vector<std::uint32_t> spo_starts_, pos_starts_, osp_starts_;  // by the first key's id
  bool frozen_ = false;
  std::vector<TermId> nodes_;
};

}  // namespace sparql
