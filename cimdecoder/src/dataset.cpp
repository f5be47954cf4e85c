#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <unordered_set>

#include "cimdecoder/dataset.hpp"
#include "cimdecoder/threads.hpp"
#include "cimstructs/registry.hpp"

namespace cimdecoder {

namespace {
// Never destroyed, as every table of ours: a thread still decoding or querying
// when the process exits may read it.
const std::vector<std::string>& kNoIds = *new std::vector<std::string>();
const std::vector<const CimDataset::Listed*>& kNoListed = *new std::vector<const CimDataset::Listed*>();

// Runs work(begin, end) over `shares` consecutive slices of [0, n), side by
// side: the slices are taken in turn by the caller's thread and the threads
// the system gives (see Helpers). The first failure in slice order is
// rethrown after all end.
template <class F>
void in_shares(std::size_t n, std::size_t shares, const F& work) {
  auto at = [&](std::size_t k) { return n * k / shares; };
  std::vector<std::exception_ptr> failures(shares);
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t k = next++; k < shares; k = next++) {
      try {
        work(at(k), at(k + 1));
      } catch (...) {
        failures[k] = std::current_exception();
      }
    }
  };
  {
    Helpers helpers;
    helpers.start(shares - 1, run);
    run();
  }  // joined
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
}

}  // namespace

const CimEntry& CimDataset::entry(std::string_view id) const {
  auto it = entries.find(id);
  if (it == entries.end()) throw InvariantError("no entry found for key");
  return it->second;
}

void CimDataset::index_classes() {
  settle();
  class_index_.drop();
  // The lists are made here; the lookups that fill them, one per listed
  // identifier, run in slices of all lists side by side.
  struct Part {
    const std::vector<std::string>* ids;
    std::vector<const Listed*>* listed;
    std::size_t first;  // position of ids->front() among all listed identifiers
  };
  std::vector<Part> parts;
  parts.reserve(type_index.size());
  class_index_.lists.reserve(type_index.size());
  std::size_t total = 0;
  for (const auto& [name, ids] : type_index) {
    auto& listed = class_index_.lists[name];
    listed.resize(ids.size());
    parts.push_back(Part{&ids, &listed, total});
    total += ids.size();
  }
  auto fill = [&](std::size_t begin, std::size_t end) {
    auto part = std::upper_bound(parts.begin(), parts.end(), begin,
                                 [](std::size_t at, const Part& p) { return at < p.first; });
    for (--part; part != parts.end() && part->first < end; ++part) {
      const std::size_t from = std::max(begin, part->first) - part->first;
      const std::size_t to = std::min(end - part->first, part->ids->size());
      for (std::size_t i = from; i < to; ++i) {
        auto it = entries.find((*part->ids)[i]);
        (*part->listed)[i] = it == entries.end() ? nullptr : &*it;
      }
    }
  };
  constexpr std::size_t kMinShare = 16384;
  if (total > 0) in_shares(total, std::clamp<std::size_t>(total / kMinShare, 1, 4), fill);
  class_index_.built = true;
}

void CimDataset::index_order() {
  auto& ordered = class_index_.ordered;
  ordered.clear();
  ordered.reserve(entries.size());
  for (const auto& item : entries) ordered.push_back(&item);
  auto by_id = [](const Listed* a, const Listed* b) { return a->first < b->first; };
  // A large model is sorted in four parts side by side, then merged.
  constexpr std::size_t kParts = 4, kMinPart = 16384;
  const std::size_t n = ordered.size();
  if (n < kParts * kMinPart) {
    std::sort(ordered.begin(), ordered.end(), by_id);
  } else {
    auto at = [&](std::size_t k) { return ordered.begin() + static_cast<std::ptrdiff_t>(n * k / kParts); };
    in_shares(n, kParts, [&](std::size_t begin, std::size_t end) {
      std::sort(ordered.begin() + static_cast<std::ptrdiff_t>(begin), ordered.begin() + static_cast<std::ptrdiff_t>(end),
                by_id);
    });
    std::inplace_merge(at(0), at(1), at(2), by_id);
    std::inplace_merge(at(2), at(3), at(4), by_id);
    std::inplace_merge(at(0), at(2), at(4), by_id);
  }
  class_index_.ordered_built = true;
}

const std::vector<const CimDataset::Listed*>* CimDataset::listed_entries(std::string_view class_name) const {
  if (!class_index_.built) return nullptr;
  auto it = class_index_.lists.find(class_name);
  return it == class_index_.lists.end() ? &kNoListed : &it->second;
}

const CimEntry& CimDataset::listed_entry(const Listed* item) {
  if (item == nullptr) throw InvariantError("no entry found for key");
  return item->second;
}

const std::vector<std::string>& CimDataset::ids_of(std::string_view class_name) const {
  settle();
  auto it = type_index.find(class_name);
  return it == type_index.end() ? kNoIds : it->second;
}

std::vector<std::string>& CimDataset::list_of(std::string_view class_name) {
  // Looked up by view: a key text is built only for a class not yet listed.
  auto it = type_index.find(class_name);
  if (it == type_index.end()) it = type_index.emplace(std::string(class_name), std::vector<std::string>{}).first;
  return it->second;
}

void CimDataset::unlist(std::string_view class_name, std::string_view id) {
  class_index_.drop();
  auto it = type_index.find(class_name);
  if (it == type_index.end()) return;
  auto& ids = it->second;
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

void CimDataset::settle() const {
  if (unsettled_.empty()) return;
  for (const auto& name : unsettled_) {
    auto it = type_index.find(name);
    if (it == type_index.end()) continue;
    std::erase_if(it->second, [&](const std::string& id) { return entries.find(id) == entries.end(); });
  }
  unsettled_.clear();
}

void CimDataset::set(std::string id, ElementPtr element) {
  class_index_.drop();
  settle();
  const std::string_view new_class = element->type_name();
  auto existing = entries.find(id);
  // Every entry is listed under its own class and nothing else is listed, so
  // the list needs searching only when the class changes or the identifier
  // was decoded under several classes; assigning many objects stays linear.
  bool listed = false;
  bool search = false;
  if (existing != entries.end()) {
    const std::string_view old_class = existing->second.element->type_name();
    if (old_class != new_class) {
      unlist(old_class, id);
      search = true;
    } else {
      listed = true;
    }
    if (auto m = multi_listed_.find(id); m != multi_listed_.end()) {
      multi_listed_.erase(m);
      for (auto& [name, ids] : type_index)
        if (name != new_class) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
      search = true;
    }
  }
  auto& list = type_index[std::string(new_class)];
  if (search) listed = std::find(list.begin(), list.end(), id) != list.end();
  if (!listed) list.push_back(id);
  RdfBlock block = element->to_block();
  entries.insert_or_assign(std::move(id), CimEntry{std::move(block), std::move(element)});
}

void CimDataset::store_decoded(RdfBlock block, ElementPtr element) {
  class_index_.drop();
  settle();
  const std::string_view class_name = element->type_name();
  list_of(class_name).push_back(block.id);
  // One lookup: a new identifier is the rule, a repeated one the exception.
  auto [slot, inserted] = entries.try_emplace(block.id);
  if (!inserted) {
    relisted_ = true;
    if (slot->second.element->type_name() != class_name) multi_listed_.emplace(block.id, true);
  }
  slot->second = CimEntry{std::move(block), std::move(element)};
}

void CimDataset::merge(CimDataset other) {
  std::vector<CimDataset> one;
  one.push_back(std::move(other));
  merge_all(std::move(one));
}

struct CimDataset::MergeRun {
  // Objects described by several files, rebuilt once at the end (listed
  // once per file that described them).
  std::vector<CimEntry*> rebuild;
  // Entries whose class a later file made more specific: listed under their
  // block's class while their record waits for the rebuild.
  std::unordered_set<const CimEntry*> promoted;
  // What a merged file leaves behind (its emptied dataset, the entries
  // folded into ours) is freed on a side thread while the merge goes on.
  std::vector<TextMap<CimEntry>::node_type> folded;
  Helpers freeing;
  // Whether the merged fields stay in the blocks. When they go, the fields a
  // later file brings for an object wait here, in file order, and are merged
  // into its block only for its rebuild: growing every shared block as each
  // file comes would leave the old, smaller room unused.
  bool keep_fields = true;
  std::vector<std::pair<CimEntry*, cimstructs::FieldMap>> pending;

  void free_later(CimDataset other) {
    auto garbage = std::make_shared<std::pair<CimDataset, decltype(folded)>>(std::move(other), std::move(folded));
    folded.clear();
    // A thread that starts frees it, with or without its storage readied; with
    // no thread to spare it is freed here instead.
    if (freeing.start(1, [garbage]() mutable { garbage.reset(); }) == 0) garbage.reset();
  }
};

bool CimDataset::lists_exact() const {
  if (relisted_ || !multi_listed_.empty() || !unsettled_.empty()) return false;
  std::size_t listed = 0;
  for (const auto& [name, ids] : type_index) listed += ids.size();
  return listed == entries.size();
}

namespace {

// Rebuilds each entry's record from its block (with the fields waiting for
// it merged in, in file order), the entries shared out between worker threads
// when there are many: each record depends on its own block alone. `rebuild`
// and `pending` are both in entry order.
void rebuild_records(const std::vector<CimEntry*>& rebuild,
                     std::vector<std::pair<CimEntry*, cimstructs::FieldMap>>& pending, bool keep_fields) {
  // starts[i]: where the fields waiting for rebuild[i] begin in `pending`.
  std::vector<std::size_t> starts(rebuild.size() + 1, pending.size());
  for (std::size_t i = 0, k = 0; i < rebuild.size(); ++i) {
    while (k < pending.size() && std::less<CimEntry*>{}(pending[k].first, rebuild[i])) ++k;
    starts[i] = k;
  }
  const auto& reg = cimstructs::registry();
  auto run = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      CimEntry* e = rebuild[i];
      for (std::size_t k = starts[i]; k < starts[i + 1] && pending[k].first == e; ++k) {
        RdfBlock part;
        part.fields = std::move(pending[k].second);
        e->block.merge_from(std::move(part));
      }
      auto ctor = reg.find(e->block.class_name);
      if (ctor != reg.end()) e->element = ctor->second(e->block);
      if (!keep_fields) e->block.fields = cimstructs::FieldMap{};
    }
  };
  constexpr std::size_t kMinShare = 8192;
  in_shares(rebuild.size(), std::clamp<std::size_t>(rebuild.size() / kMinShare, 1, 8), run);
}

}  // namespace

void CimDataset::merge_all(std::vector<CimDataset> others, bool keep_fields) {
  class_index_.drop();
  // An object described by several files is rebuilt once, from its final
  // block, after every file is in: the record depends on the block alone, so
  // this equals rebuilding it at every file.
  MergeRun run;
  run.keep_fields = keep_fields;
  settle();
  std::size_t total = entries.size();
  for (const auto& other : others) total += other.entries.size();
  auto taken = others.begin();
  // Into an empty dataset the first one moves whole when its lists are exact:
  // absorbing it object by object would build the same entries and lists.
  if (taken != others.end() && entries.empty() && type_index.empty() && multi_listed_.empty() && !relisted_) {
    taken->settle();
    if (taken->lists_exact()) {
      *this = std::move(*taken);
      class_index_.drop();
      ++taken;
    }
  }
  entries.reserve(total);
  for (; taken != others.end(); ++taken) {
    CimDataset other = std::move(*taken);
    other.settle();
    absorb(other, run);
    run.free_later(std::move(other));
  }
  std::sort(run.rebuild.begin(), run.rebuild.end());
  run.rebuild.erase(std::unique(run.rebuild.begin(), run.rebuild.end()), run.rebuild.end());
  std::stable_sort(run.pending.begin(), run.pending.end(),
                   [](const auto& a, const auto& b) { return std::less<CimEntry*>{}(a.first, b.first); });
  rebuild_records(run.rebuild, run.pending, keep_fields);
}

void CimDataset::absorb(CimDataset& other, MergeRun& run) {
  // Identifiers new to this dataset are appended in the other dataset's
  // type_index order (classes by name), so repeated runs list them alike.
  std::vector<std::string_view> classes;
  classes.reserve(other.type_index.size());
  for (const auto& [name, ids] : other.type_index) classes.push_back(name);
  std::sort(classes.begin(), classes.end());

  // list_text: the other dataset's list text, taken over for ours when new.
  auto move_one = [&](TextMap<CimEntry>::node_type node, std::string* list_text) {
    auto placed = entries.insert(std::move(node));
    const std::string& id = placed.position->first;
    CimEntry& mine = placed.position->second;
    if (placed.inserted) {
      list_of(mine.element->type_name()).push_back(list_text ? std::move(*list_text) : id);
      return;
    }
    CimEntry& incoming = placed.node.mapped();
    // The class text is read below; only the fields are taken.
    if (run.keep_fields) {
      RdfBlock fields_only;
      fields_only.fields = std::move(incoming.block.fields);
      mine.block.merge_from(std::move(fields_only));
    } else {
      run.pending.emplace_back(&mine, std::move(incoming.block.fields));
    }
    // A profile may describe an object under a parent class (SSH writes
    // cim:Equipment for an ACLineSegment): the more specific class wins,
    // whichever file came first, or the object would lose its own members.
    const std::string& theirs = incoming.block.class_name;
    if (theirs != mine.block.class_name && !mine.block.class_name.empty() &&
        cimstructs::derives_from(theirs, mine.block.class_name)) {
      unlist(run.promoted.count(&mine) ? std::string_view(mine.block.class_name) : mine.element->type_name(), id);
      mine.block.class_name = theirs;
      run.promoted.insert(&mine);
      auto& list = type_index[theirs];
      // An identifier decoded under several classes may already be listed
      // under the winning one; from now on it is listed there alone.
      bool listed = false;
      if (auto m = multi_listed_.find(id); m != multi_listed_.end()) {
        multi_listed_.erase(m);
        for (auto& [name, ids] : type_index)
          if (name != theirs) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        listed = std::find(list.begin(), list.end(), id) != list.end();
      }
      if (!listed) list.push_back(id);
    }
    run.rebuild.push_back(&mine);
    run.folded.push_back(std::move(placed.node));
  };

  // A taken list text is left empty: safe unless "" is itself an identifier.
  const bool may_take = other.entries.find(std::string_view{}) == other.entries.end();
  for (auto name : classes) {
    for (auto& id : other.type_index.find(name)->second) {
      auto found = other.entries.find(id);
      if (found == other.entries.end()) continue;  // an identifier listed twice is handled once
      move_one(other.entries.extract(found), may_take ? &id : nullptr);
    }
  }
  // Entries that no list names (not reachable through the public operations)
  // still move over, after the listed ones: they are what is left.
  if (!other.entries.empty()) {
    std::vector<std::string_view> unlisted;
    unlisted.reserve(other.entries.size());
    for (const auto& [id, e] : other.entries) unlisted.push_back(id);
    std::sort(unlisted.begin(), unlisted.end());
    std::vector<decltype(other.entries)::node_type> nodes;
    nodes.reserve(unlisted.size());
    for (auto id : unlisted) nodes.push_back(other.entries.extract(other.entries.find(id)));
    for (auto& node : nodes) move_one(std::move(node), nullptr);
  }
}

std::optional<CimEntry> CimDataset::remove(std::string_view id) {
  class_index_.drop();
  auto it = entries.find(id);
  if (it == entries.end()) return std::nullopt;
  auto node = entries.extract(it);
  const std::string_view class_name = node.mapped().element->type_name();
  if (!unsettled_.contains(class_name)) unsettled_.emplace(class_name);
  // An identifier decoded under two classes is listed under both; leaving the
  // other listing would point at no entry.
  if (auto m = multi_listed_.find(id); m != multi_listed_.end()) {
    multi_listed_.erase(m);
    for (auto& [name, ids] : type_index) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  }
  return std::move(node.mapped());
}

void CimDataset::drop_blocks() {
  for (auto& [id, e] : entries) e.block = RdfBlock{};
}

}  // namespace cimdecoder
