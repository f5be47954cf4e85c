#include "cimstructs/base.hpp"

#include <pthread.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>

namespace cimstructs {

namespace {

// Each thread remembers the names it has met, so the shared table and its
// lock are touched once per distinct name and thread.
std::unordered_map<std::string_view, std::string_view>& names_seen() {
  thread_local std::unordered_map<std::string_view, std::string_view> seen;
  return seen;
}

// The one copy of every name, behind one lock. Leaked on purpose: views of
// these names may outlive static destruction.
struct Names {
  std::unordered_set<std::string, TextHash, std::equal_to<>> table;
  std::mutex lock;
};

Names& names() {
  static Names* const made = [] {
    auto* n = new Names;
    // A fork copies the lock as it stands, and a child has none of the
    // threads that could let it go: the fork waits for the lock, so the
    // child gets it free and the table whole.
    at_fork([] { names().lock.lock(); }, [] { names().lock.unlock(); }, [] { names().lock.unlock(); });
    return n;
  }();
  return *made;
}

}  // namespace

void at_fork(void (*prepare)(), void (*parent)(), void (*child)()) {
  if (::pthread_atfork(prepare, parent, child) != 0) throw std::bad_alloc();
}

void ready_interned_names() {
  (void)names_seen();
  (void)names();
}

std::string_view intern_name(std::string_view name) {
  auto& seen = names_seen();
  if (auto it = seen.find(name); it != seen.end()) return it->second;
  Names& shared = names();
  std::string_view kept;
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    auto it = shared.table.find(name);
    if (it == shared.table.end()) it = shared.table.emplace(name).first;
    kept = *it;  // nodes never move, so the view stays valid
  }
  seen.emplace(kept, kept);
  return kept;
}

const FieldValue* FieldMap::find(std::string_view name) const {
  return const_cast<FieldMap*>(this)->find(name);
}

FieldValue* FieldMap::find(std::string_view name) {
  if (index_) {
    auto it = index_->find(name);
    return it == index_->end() ? nullptr : &items_[it->second].second;
  }
  for (auto& item : items_) {
    if (item.first == name) return &item.second;
  }
  return nullptr;
}

void FieldMap::set(std::string_view name, FieldValue value) {
  if (FieldValue* held = find(name)) {
    *held = std::move(value);
  } else {
    add(name, std::move(value));
  }
}

FieldValue& FieldMap::add(std::string_view name, FieldValue value) {
  return add_interned(intern_name(name), std::move(value));
}

FieldValue& FieldMap::add_interned(std::string_view name, FieldValue value) {
  items_.emplace_back(name, std::move(value));
  // Names are shared copies, so a reallocation leaves the index valid.
  if (index_) {
    index_->emplace(items_.back().first, items_.size() - 1);
  } else if (items_.size() > kIndexThreshold) {
    rebuild_index();
  }
  return items_.back().second;
}

void FieldMap::rebuild_index() {
  if (!index_) index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
  index_->clear();
  index_->reserve(items_.capacity());
  for (std::size_t i = 0; i < items_.size(); ++i) index_->emplace(items_[i].first, i);
}

void FieldMap::shrink_to_fit() {
  if (items_.capacity() == items_.size()) return;
  items_.shrink_to_fit();
}

void FieldMap::reserve(std::size_t n) {
  if (n <= items_.capacity()) return;
  items_.reserve(n);
}

std::vector<FieldMap::value_type> FieldMap::release() {
  index_.reset();
  return std::exchange(items_, {});
}

void FieldMap::clear() {
  items_.clear();
  index_.reset();
}

bool FieldMap::operator==(const FieldMap& other) const {
  if (size() != other.size()) return false;
  for (const auto& [name, value] : items_) {
    const FieldValue* theirs = other.find(name);
    if (theirs == nullptr || !(*theirs == value)) return false;
  }
  return true;
}

void RdfBlock::merge_from(const RdfBlock& other) {
  for (const auto& [name, incoming] : other.fields) {
    FieldValue* held = fields.find(name);
    auto* in_list = std::get_if<ResourceList>(&incoming);
    auto* held_list = held ? std::get_if<ResourceList>(held) : nullptr;
    if (in_list && held_list) {
      if (*in_list != *held_list)
        held_list->items.insert(held_list->items.end(), in_list->items.begin(), in_list->items.end());
    } else if (held) {
      *held = incoming;
    } else {
      fields.add_interned(name, incoming);  // a FieldMap's names are interned
    }
  }
}

void RdfBlock::merge_from(RdfBlock&& other) {
  auto taken = other.fields.release();
  // Merged blocks are kept: room for exactly what may come, not a doubling.
  fields.reserve(fields.size() + taken.size());
  for (auto& [name, incoming] : taken) {
    FieldValue* held = fields.find(name);
    auto* in_list = std::get_if<ResourceList>(&incoming);
    auto* held_list = held ? std::get_if<ResourceList>(held) : nullptr;
    if (in_list && held_list) {
      if (*in_list != *held_list)
        held_list->items.insert(held_list->items.end(), std::make_move_iterator(in_list->items.begin()),
                                std::make_move_iterator(in_list->items.end()));
    } else if (held) {
      *held = std::move(incoming);
    } else {
      fields.add_interned(name, std::move(incoming));  // a FieldMap's names are interned
    }
  }
}

}  // namespace cimstructs
