#include <algorithm>
#include <set>

#include "cimdecoder/dataset.hpp"
#include "cimstructs/registry.hpp"

namespace cimdecoder {

namespace {
const std::vector<std::string> kNoIds;
}

const CimEntry& CimDataset::entry(std::string_view id) const {
  auto it = entries.find(id);
  if (it == entries.end()) throw InvariantError("no entry found for key");
  return it->second;
}

const std::vector<std::string>& CimDataset::ids_of(std::string_view class_name) const {
  auto it = type_index.find(class_name);
  return it == type_index.end() ? kNoIds : it->second;
}

void CimDataset::unlist(std::string_view class_name, std::string_view id) {
  auto it = type_index.find(class_name);
  if (it == type_index.end()) return;
  auto& ids = it->second;
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

void CimDataset::set(std::string id, ElementPtr element) {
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
  const std::string_view class_name = element->type_name();
  auto existing = entries.find(block.id);
  if (existing != entries.end() && existing->second.element->type_name() != class_name) {
    multi_listed_.emplace(block.id, true);
  }
  auto list = type_index.find(class_name);
  if (list == type_index.end()) list = type_index.emplace(std::string(class_name), std::vector<std::string>{}).first;
  list->second.push_back(block.id);
  if (existing != entries.end()) {
    existing->second = CimEntry{std::move(block), std::move(element)};
  } else {
    std::string key = block.id;
    entries.emplace(std::move(key), CimEntry{std::move(block), std::move(element)});
  }
}

void CimDataset::merge(CimDataset other) {
  const auto reg = cimstructs::registry();
  // Identifiers new to this dataset are appended in the other dataset's
  // type_index order (classes by name), so repeated runs list them alike.
  std::vector<std::string_view> classes;
  classes.reserve(other.type_index.size());
  for (const auto& [name, ids] : other.type_index) classes.push_back(name);
  std::sort(classes.begin(), classes.end());
  std::vector<std::string_view> order;
  order.reserve(other.entries.size());
  for (auto name : classes)
    for (const auto& id : other.type_index.find(name)->second) order.push_back(id);
  // Entries that no list names (not reachable through the public operations)
  // still move over, after the listed ones.
  std::vector<std::string_view> unlisted;
  {
    TextMap<bool> listed;
    for (auto id : order) listed.emplace(std::string(id), true);
    for (const auto& [id, e] : other.entries)
      if (!listed.count(id)) unlisted.push_back(id);
    std::sort(unlisted.begin(), unlisted.end());
  }
  order.insert(order.end(), unlisted.begin(), unlisted.end());

  for (auto id_view : order) {
    auto found = other.entries.find(id_view);
    if (found == other.entries.end()) continue;  // an identifier listed twice is handled once
    auto node = other.entries.extract(found);
    std::string id = std::move(node.key());
    CimEntry incoming = std::move(node.mapped());
    auto existing = entries.find(id);
    if (existing != entries.end()) {
      CimEntry& mine = existing->second;
      mine.block.merge_from(incoming.block);
      // A profile may describe an object under a parent class (SSH writes
      // cim:Equipment for an ACLineSegment): the more specific class wins,
      // whichever file came first, or the object would lose its own members.
      const std::string& theirs = incoming.block.class_name;
      if (!mine.block.class_name.empty() && cimstructs::derives_from(theirs, mine.block.class_name)) {
        unlist(mine.element->type_name(), id);
        mine.block.class_name = theirs;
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
      auto ctor = reg.find(mine.block.class_name);
      if (ctor != reg.end()) mine.element = ctor->second(mine.block);
      continue;
    }
    auto& list = type_index[std::string(incoming.element->type_name())];
    list.push_back(id);
    entries.emplace(std::move(id), std::move(incoming));
  }
}

std::optional<CimEntry> CimDataset::remove(std::string_view id) {
  auto it = entries.find(id);
  if (it == entries.end()) return std::nullopt;
  auto node = entries.extract(it);
  unlist(node.mapped().element->type_name(), id);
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
