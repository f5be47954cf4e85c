// The decoded model: typed objects with their blocks, keyed by identifier and
// indexed by class name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cimdecoder/result.hpp"
#include "cimstructs/base.hpp"

namespace cimdecoder {

using cimstructs::ElementPtr;
using cimstructs::RdfBlock;

struct CimEntry {
  RdfBlock block;      // empty class_name after drop_blocks
  ElementPtr element;  // the typed object
};

using cimstructs::TextHash;

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

class CimDataset {
 public:
  TextMap<CimEntry> entries;
  // Class name -> identifiers in order of appending. Every listed identifier
  // has an entry (once settle() has run: ids_of and every change do it);
  // lists are never removed, even when empty.
  mutable TextMap<std::vector<std::string>> type_index;

  static Result<CimDataset> decode_str(std::string_view text);
  static Result<CimDataset> decode_file(const std::string& path);
  static Result<CimDataset> decode_files(const std::vector<std::string>& paths);
  // One dataset per path, one worker thread per file for two files or more.
  static Result<std::vector<CimDataset>> decode_files_parallel_separate(const std::vector<std::string>& paths);

  // Stores an object under an identifier, its block rebuilt by to_block.
  void set(std::string id, ElementPtr element);
  // Moves every object of other into this dataset; objects present in both
  // get their blocks merged and are rebuilt from the merged block.
  void merge(CimDataset other);
  // As merge with each dataset in turn, every object rebuilt once at the end.
  void merge_all(std::vector<CimDataset> others);
  // Removal leaves the class list to be settled by the next read or change,
  // so removing many objects costs one pass per list, not one per object.
  std::optional<CimEntry> remove(std::string_view id);
  // Drops removed identifiers from the class lists. Not thread-safe while
  // removals are pending; a dataset without removals is only read.
  void settle() const;
  void drop_blocks();

  // The entry of a listed identifier; a missing one is an invariant break.
  const CimEntry& entry(std::string_view id) const;
  // The identifiers listed for a class (empty when none).
  const std::vector<std::string>& ids_of(std::string_view class_name) const;
  std::size_t size() const { return entries.size(); }

  // Stores a decoded object: the identifier is appended to its class list
  // (once more if already there) and the entry replaces any earlier one.
  void store_decoded(RdfBlock block, ElementPtr element);

 private:
  // Identifiers that decoding listed under more than one class; remove() must
  // search every list for them.
  TextMap<bool> multi_listed_;
  // Classes whose lists may still name removed identifiers.
  mutable cimstructs::NameSet unsettled_;
  void unlist(std::string_view class_name, std::string_view id);
  struct MergeRun;
  void absorb(CimDataset& other, MergeRun& run);
};

}  // namespace cimdecoder
