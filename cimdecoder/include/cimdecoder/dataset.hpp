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

  // Asked on the calling thread while a decode waits on a file that is slow
  // to come (a FIFO without a writer, a pipe): when a signal interrupted the
  // wait, and every so often meanwhile. True gives up: the decode throws
  // Interrupted. Without one, a decode waits as long as the file takes.
  using StopCheck = std::function<bool()>;

  static Result<CimDataset> decode_str(std::string_view text);
  static Result<CimDataset> decode_file(const std::string& path, const StopCheck& stop = {});
  // Files are opened in path order, about as many at a time as there are
  // cores, and fewer when descriptors are short: an open that finds none free
  // waits for a file of the call to close, and fails only when none is open.
  // The first that cannot be opened ends the list: no later path is touched.
  // Once a file failed no further path is opened, and a later one still
  // waiting for its bytes gives up: the first failing file decides.
  static Result<CimDataset> decode_files(const std::vector<std::string>& paths, const StopCheck& stop = {});
  // One dataset per path, decoded as decode_files does.
  static Result<std::vector<CimDataset>> decode_files_parallel_separate(const std::vector<std::string>& paths,
                                                                        const StopCheck& stop = {});

  // Stores an object under an identifier, its block rebuilt by to_block.
  void set(std::string id, ElementPtr element);
  // Moves every object of other into this dataset; objects present in both
  // get their blocks merged and are rebuilt from the merged block.
  void merge(CimDataset other);
  // As merge with each dataset in turn, every object rebuilt once at the end.
  // With keep_fields false the fields of the blocks merged for a rebuild are
  // released as soon as the record is built, for callers that read only
  // records afterwards: the merge then needs less memory at its peak.
  void merge_all(std::vector<CimDataset> others, bool keep_fields = true);
  // Removal leaves the class list to be settled by the next read or change,
  // so removing many objects costs one pass per list, not one per object.
  std::optional<CimEntry> remove(std::string_view id);
  // Drops removed identifiers from the class lists. Not thread-safe while
  // removals are pending; a dataset without removals is only read. The
  // validator settles every dataset (index_classes) before its rule groups
  // run side by side, so their reads never settle.
  void settle() const;
  void drop_blocks();

  // The entry of a listed identifier; a missing one is an invariant break.
  const CimEntry& entry(std::string_view id) const;

  // One listed identifier with its entry, as the entries map holds them.
  using Listed = TextMap<CimEntry>::value_type;
  // Settles the class lists and notes, per class, the entry of each listed
  // identifier, so that readers walk a class without a lookup per object.
  // Every change through the member functions drops the note; call it again
  // after changing the dataset. Call it before the
  // dataset is shared between threads: reading the note is thread-safe.
  void index_classes();
  // The entries listed for a class in list order (nullptr for an identifier
  // without entry) when index_classes() ran since the last change, else null.
  const std::vector<const Listed*>* listed_entries(std::string_view class_name) const;
  // The entry of a listed_entries() item; a null one is an invariant break.
  static const CimEntry& listed_entry(const Listed* item);
  // Notes every entry in ascending identifier order (by bytes), so that the
  // rules that walk the whole model share one sort. Dropped by every change,
  // like the class note; call it before the dataset is shared between threads.
  void index_order();
  // The entries in identifier order when index_order() ran since the last
  // change, else null.
  const std::vector<const Listed*>* ordered_entries() const {
    return class_index_.ordered_built ? &class_index_.ordered : nullptr;
  }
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
  // Whether decoding met some identifier twice, so that a list may name it
  // twice or name it under a class its entry no longer has.
  bool relisted_ = false;
  // Whether every entry is listed exactly once, under its own class, and
  // nothing else is listed: true of a decoded dataset that met no identifier
  // twice.
  bool lists_exact() const;
  // Classes whose lists may still name removed identifiers.
  mutable cimstructs::NameSet unsettled_;
  // What index_classes() notes. Moving a dataset moves its entries' nodes,
  // so the note stays valid.
  struct ClassIndex {
    bool built = false;
    TextMap<std::vector<const Listed*>> lists;
    bool ordered_built = false;
    std::vector<const Listed*> ordered;
    void drop() {
      if (ordered_built) {
        ordered_built = false;
        ordered = {};
      }
      if (!built) return;
      built = false;
      lists.clear();
    }
  };
  ClassIndex class_index_;
  // The list of a class, made empty when the class has none yet.
  std::vector<std::string>& list_of(std::string_view class_name);
  void unlist(std::string_view class_name, std::string_view id);
  struct MergeRun;
  void absorb(CimDataset& other, MergeRun& run);
};

}  // namespace cimdecoder
