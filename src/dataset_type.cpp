/*
 * Exposes a parsed CGMES dataset to Python as a mapping from MRID to element dict, together with
 * an iterator over its MRIDs. The static decoders turn files or text into a C++ dataset, and
 * wrap_dataset moves that into a Python object owning a DatasetBox. Methods then convert their
 * arguments, take a DatasetLock on the box and work on its Inner through run(), which poisons the
 * box when an unexpected exception escapes. Query results come from a SPARQL store that the first
 * query builds and later ones reuse, so code that changes the entries also has to reset that
 * store. Both type objects must be created by the make functions at the end before a dataset or
 * iterator can be allocated.
 */
#include "dataset_type.hpp"

#include "cimconvert/files.hpp"
#include "cimsparql/cim_store.hpp"
#include "cimstructs/registry.hpp"
#include "json_py.hpp"

namespace velmarin {
namespace {

// Both are null until make_dataset_type and make_dataset_iter_type have run. Each then holds its
// own reference, so the type outlives its removal from the module.
PyTypeObject* g_dataset_type = nullptr;
PyTypeObject* g_iter_type = nullptr;

constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
constexpr const char* kInUse = "dataset is in use by this thread";

using cimdecoder::CimDataset;

// Turns a failed Result into a RuntimeError carrying its error text and moves the value out of a
// successful one. The decoders call it only after without_gil has returned, so the error is raised
// with the interpreter lock held again.
template <class T>
T unwrap(cimdecoder::Result<T> r) {
  if (!r) throw_runtime_error(r.error());
  return std::move(r).value();
}

// A method must hand its caller a reference the caller owns, hence the increment before returning
// the shared None.
PyObject* none() {
  Py_INCREF(Py_None);
  return Py_None;
}

// --- the iterator -----------------------------------------------------------

struct IterObject {
  // The object header has to come first, because the slots cast between PyObject* and IterObject*.
  // The ids sit behind a pointer because tp_alloc only hands out zeroed memory and runs no C++
  // constructor; a vector held as a direct member would never be constructed.
  PyObject_HEAD
  std::vector<std::string>* ids;
  // Index of the id to hand out next. It stops at ids->size(), so an exhausted iterator stays
  // exhausted.
  std::size_t next;
};

PyObject* iter_self(PyObject* self) {
  Py_INCREF(self);
  return self;
}

// Walks the private copy of the ids and takes no dataset lock, so the dataset may change between
// two steps. An id deleted since the iterator was made is still returned, and one added since is
// not.
PyObject* iter_next(PyObject* self) {
  return guarded([&]() -> PyObject* {
    auto* it = reinterpret_cast<IterObject*>(self);
    if (it->ids == nullptr || it->next >= it->ids->size()) return nullptr;  // StopIteration
    return to_py((*it->ids)[it->next++]).release();
  });
}

void iter_dealloc(PyObject* self) {
  auto* it = reinterpret_cast<IterObject*>(self);
  // ids is still null when the allocation in make_iter failed after the object existed; deleting
  // null does nothing.
  delete it->ids;
  // The type is read before the object is freed and released after it. Instances of a heap type
  // own a reference to their type, and without the decrement each iterator would leak one.
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free))(self);
  Py_DECREF(tp);
}

// Takes the ids by value and moves them on, so a snapshot passed as a temporary is not copied
// again. tp_alloc is called directly because the type's tp_new slot is no_constructor.
Ref make_iter(std::vector<std::string> ids) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(g_iter_type, Py_tp_alloc));
  Ref obj(check(alloc(g_iter_type, 0)));  // owned first: a failed new below frees it
  auto* it = reinterpret_cast<IterObject*>(obj.get());
  it->ids = new std::vector<std::string>(std::move(ids));
  it->next = 0;
  return obj;
}

// --- static decoders ----------------------------------------------------------

PyObject* decode_file(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    auto a = parse_args("decode_file", args, kwargs, {{"path", true}});
    std::string path = extract_path(a[0], "path");
    // Opening or reading a file may wait long (a FIFO): other threads run
    // meanwhile, and Ctrl-C ends the wait.
    auto decoded = without_gil([&] { return CimDataset::decode_file(path, signal_handler_raised); });
    // The result is unwrapped and wrapped here, outside without_gil, because creating the Python
    // object needs the interpreter lock.
    return wrap_dataset(unwrap(std::move(decoded))).release();
  });
}

PyObject* decode_files(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    auto a = parse_args("decode_files", args, kwargs, {{"paths", true}});
    auto paths = extract_path_list(a[0], "paths");
    // As in decode_file.
    auto decoded = without_gil([&] { return CimDataset::decode_files(paths, signal_handler_raised); });
    return wrap_dataset(unwrap(std::move(decoded))).release();
  });
}

// Unlike the two file decoders, this one parses with the interpreter lock held, as there is no
// file to wait for. Other Python threads do not run until it returns.
PyObject* decode_str(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    auto a = parse_args("decode_str", args, kwargs, {{"content", true}});
    std::string content = extract_str(a[0], "content");
    return wrap_dataset(unwrap(CimDataset::decode_str(content))).release();
  });
}

// --- methods ------------------------------------------------------------------

PyObject* merge(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    auto a = parse_args("PyCimDataset.merge", args, kwargs, {{"other", true}});
    // This check has to come before box_of, which casts without looking at the type.
    if (!PyObject_TypeCheck(a[0], g_dataset_type))
      throw_type_error("argument 'other': expected PyCimDataset, got " + type_name_of(a[0]));
    // Merging a dataset with itself needs its own branch, because a two-box DatasetLock must not
    // be given the same box twice: the one mutex would have to be locked a second time by the
    // thread already holding it.
    if (a[0] == self) {
      // One step under the one lock: other threads never see it emptied.
      DatasetLock mine(box_of(self));
      mine.run([&](Inner& in) {
        in.store.reset();
        // The contents are moved out first, so that merge reads from a separate object and not
        // from the one it is filling.
        CimDataset taken = std::exchange(in.dataset, CimDataset{});
        in.dataset.merge(std::move(taken));
      });
      return none();
    }
    // Both locked before anything moves: a refused merge changes neither.
    DatasetLock both(box_of(self), box_of(a[0]));
    both.run([&](Inner& mine) {
      Inner& other = both.other();
      // Both cached stores are dropped, since both datasets change: other's before it is emptied
      // and this one's after it has grown. A store left behind would answer queries from the old
      // contents.
      other.store.reset();
      mine.dataset.merge(std::exchange(other.dataset, CimDataset{}));
      mine.store.reset();
    });
    return none();
  });
}

PyObject* drop_blocks(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    parse_args("PyCimDataset.drop_blocks", args, kwargs, {});
    DatasetLock lock(box_of(self));
    lock.run([](Inner& in) { in.dataset.drop_blocks(); });
    return none();
  });
}

PyObject* drop_sparql_store(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    parse_args("PyCimDataset.drop_sparql_store", args, kwargs, {});
    DatasetLock lock(box_of(self));
    lock.run([](Inner& in) { in.store.reset(); });
    return none();
  });
}

// A missing MRID gives None here, while subscript raises KeyError for the same lookup. The element
// is converted inside run(), because the iterator into entries is only valid while the lock keeps
// other threads from changing the map.
PyObject* get(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    auto a = parse_args("PyCimDataset.get", args, kwargs, {{"mrid", true}});
    std::string mrid = extract_str(a[0], "mrid");
    DatasetLock lock(box_of(self));
    return lock.run([&](Inner& in) -> PyObject* {
      auto it = in.dataset.entries.find(mrid);
      if (it == in.dataset.entries.end()) return none();
      return element_to_py(*it->second.element).release();
    });
  });
}

// Copies the ids and releases the lock on return, so mrids and iter create their Python objects
// without holding the dataset.
std::vector<std::string> snapshot_ids(PyObject* self) {
  DatasetLock lock(box_of(self));
  return lock.run([](Inner& in) {
    std::vector<std::string> ids;
    ids.reserve(in.dataset.entries.size());
    for (const auto& [id, e] : in.dataset.entries) ids.push_back(id);
    return ids;
  });
}

PyObject* mrids(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    parse_args("PyCimDataset.mrids", args, kwargs, {});
    std::vector<std::string> ids = snapshot_ids(self);
    Ref list(check(PyList_New(static_cast<Py_ssize_t>(ids.size()))));
    // PyList_SetItem takes over the reference it is given, hence release(). PyDict_SetItem and
    // PyList_Append, used further down, take a reference of their own, so there the Ref keeps its
    // own and drops it as usual.
    for (std::size_t i = 0; i < ids.size(); ++i) PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), to_py(ids[i]).release());
    return list.release();
  });
}

Ref str_list(const std::vector<std::string>& ids) {
  Ref list(check(PyList_New(static_cast<Py_ssize_t>(ids.size()))));
  for (std::size_t i = 0; i < ids.size(); ++i) PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), to_py(ids[i]).release());
  return list;
}

// Reads type_index directly instead of going through ids_of, and calls settle() before doing so.
// Keep that order if this loop is moved or reused.
PyObject* by_type(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    parse_args("PyCimDataset.by_type", args, kwargs, {});
    DatasetLock lock(box_of(self));
    return lock.run([](Inner& in) {
      Ref dict(check(PyDict_New()));
      in.dataset.settle();
      for (const auto& [cls, ids] : in.dataset.type_index) {
        Ref key = to_py(cls);
        if (PyDict_SetItem(dict.get(), key.get(), str_list(ids).get()) < 0) throw PyAlreadySet{};
      }
      return dict.release();
    });
  });
}

// Counts the ids listed for the class and does not look them up in entries. get_type skips ids
// that have no entry: with three ids listed and one of them absent from entries, this returns 3
// and get_type returns two dicts.
PyObject* count_type(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    auto a = parse_args("PyCimDataset.count_type", args, kwargs, {{"type_name", true}});
    std::string name = extract_str(a[0], "type_name");
    DatasetLock lock(box_of(self));
    std::size_t n = lock.run([&](Inner& in) { return in.dataset.ids_of(name).size(); });
    return check(PyLong_FromSize_t(n));
  });
}

PyObject* get_type(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    auto a = parse_args("PyCimDataset.get_type", args, kwargs, {{"type_name", true}});
    std::string name = extract_str(a[0], "type_name");
    DatasetLock lock(box_of(self));
    return lock.run([&](Inner& in) {
      std::vector<std::string> ids = in.dataset.ids_of(name);
      Ref list(check(PyList_New(0)));
      for (const auto& id : ids) {
        auto it = in.dataset.entries.find(id);
        // An id in the class list without a matching entry is passed over and raises no error.
        if (it == in.dataset.entries.end()) continue;
        if (PyList_Append(list.get(), element_to_py(*it->second.element).get()) < 0) throw PyAlreadySet{};
      }
      return list.release();
    });
  });
}

// The lock is held for the whole conversion, so the dict shows one consistent state of the
// dataset. A call from another thread that changes the dataset waits until the last element is
// done.
PyObject* entries(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    parse_args("PyCimDataset.entries", args, kwargs, {});
    DatasetLock lock(box_of(self));
    return lock.run([](Inner& in) {
      Ref dict(check(PyDict_New()));
      for (const auto& [id, e] : in.dataset.entries) {
        Ref key = to_py(id);
        if (PyDict_SetItem(dict.get(), key.get(), element_to_py(*e.element).get()) < 0) throw PyAlreadySet{};
      }
      return dict.release();
    });
  });
}

PyObject* to_xml_for_profile(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto a = parse_args("PyCimDataset.to_xml_for_profile", args, kwargs, {{"profile", true}});
    std::string profile = extract_str(a[0], "profile");
    std::string text;
    {
      // The inner scope ends the lock as soon as the text exists; building the Python string from
      // it no longer needs the dataset.
      DatasetLock lock(box_of(self));
      text = lock.run([&](Inner& in) { return unwrap(cimconvert::dataset_to_xml_for_profile(in.dataset, profile)); });
    }
    return to_py(text).release();
  });
}

PyObject* query(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto a = parse_args("PyCimDataset.query", args, kwargs, {{"sparql", true}});
    std::string text = extract_str(a[0], "sparql");
    // IRIs as they are, blank nodes as "_:label", literals by lexical form.
    auto term_to_string = [](const sparql::Term& term) -> Ref {
      if (term.is_blank()) return to_py("_:" + term.value);
      return to_py(term.value);
    };
    DatasetLock lock(box_of(self));
    return lock.run([&](Inner& in) -> PyObject* {
      // The store is built on the first query, or on the first one after a change or
      // drop_sparql_store reset it. It is assigned to in.store only once complete, so a failed
      // build leaves the cache empty and the next query tries again.
      if (!in.store) {
        std::shared_ptr<cimsparql::CimStore> built;
        std::string failure;
        // The build touches no interpreter state; the dataset's mutex stays
        // held so nothing changes it meanwhile.
        without_gil(
            [&] {
              try {
                built = std::make_shared<cimsparql::CimStore>(cimsparql::CimStore::from_dataset(in.dataset));
              } catch (const cimsparql::CimSparqlError& e) {
                failure = e.what();
              }
            },
            [&] { lock.let_go(); });
        // built is null here only when the build threw CimSparqlError. The text was carried out of
        // the lambda so that the Python error is raised after the interpreter lock has been taken
        // back.
        if (!built) throw_runtime_error(failure);
        in.store = std::move(built);
      }
      sparql::QueryResult result;
      std::string failure;
      bool interrupted = false;
      // The query only reads the store, so other threads may run meanwhile;
      // the evaluator asks now and then whether a signal (Ctrl-C) is pending.
      sparql::ExecutionOptions options;
      options.compact_solutions = true;  // one Python string per distinct term
      options.interrupted = signal_handler_raised;
      without_gil(
          [&] {
            try {
              result = in.store->query(text, options);
            } catch (const cimsparql::CimSparqlError& e) {
              failure = e.what();
            } catch (const sparql::Interrupted&) {
              interrupted = true;  // the signal handler's exception is set
            }
          },
          [&] { lock.let_go(); });
      // The signal handler has already set the Python exception, so PyAlreadySet passes that one
      // on instead of replacing it. run() lets this type through without poisoning, so the dataset
      // stays usable after Ctrl-C.
      if (interrupted) throw PyAlreadySet{};
      if (!failure.empty()) throw_runtime_error(failure);
      switch (result.kind) {
        case sparql::QueryResult::Kind::Boolean: return check(PyBool_FromLong(result.boolean ? 1 : 0));
        case sparql::QueryResult::Kind::Solutions: {
          // The column names and the distinct terms are converted once and shared by all rows, so
          // a term repeated over many rows costs one Python string.
          std::vector<Ref> names;
          names.reserve(result.variables.size());
          for (const auto& name : result.variables) names.push_back(to_py(name));
          std::vector<Ref> strings;
          strings.reserve(result.terms.size());
          for (const sparql::Term* term : result.terms) strings.push_back(term_to_string(*term));
          Ref list(check(PyList_New(static_cast<Py_ssize_t>(result.row_count))));
          // cells is a flat table, row after row, with one number per variable: 0 means unbound,
          // and n means terms[n - 1]. With variables s and o and cells 1, 2, 1, 0, the first row
          // gets s from strings[0] and o from strings[1], and the second gets s from strings[0]
          // and no key o. row_count is kept separately, so rows without variables still come out
          // as empty dicts.
          const std::uint32_t* cell = result.cells.data();
          for (std::size_t r = 0; r < result.row_count; ++r, cell += names.size()) {
            Ref dict(check(PyDict_New()));
            for (std::size_t i = 0; i < names.size(); ++i) {
              if (!cell[i]) continue;  // unbound: no key
              if (PyDict_SetItem(dict.get(), names[i].get(), strings[cell[i] - 1].get()) < 0) throw PyAlreadySet{};
            }
            if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(r), dict.release()) < 0) throw PyAlreadySet{};
          }
          return list.release();
        }
        case sparql::QueryResult::Kind::Triples: {
          Ref list(check(PyList_New(0)));
          for (const auto& triple : result.triples) {
            Ref tuple(check(PyTuple_New(3)));
            // PyTuple_SetItem takes over each reference, and the new tuple is filled completely
            // before it is appended to the list.
            for (Py_ssize_t i = 0; i < 3; ++i) PyTuple_SetItem(tuple.get(), i, term_to_string(triple[i]).release());
            if (PyList_Append(list.get(), tuple.get()) < 0) throw PyAlreadySet{};
          }
          return list.release();
        }
      }
      // Reached only when kind holds none of the three values handled above; each case returns by
      // itself.
      throw_runtime_error("unknown query result kind");
    });
  });
}

PyObject* write_xml_files(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto a = parse_args("PyCimDataset.write_xml_files", args, kwargs, {{"dir", true}, {"profiles", true}});
    std::string dir = extract_path(a[0], "dir");
    std::vector<std::string> profiles = extract_str_list(a[1], "profiles");
    // Every entry is checked before the directory or any file is created.
    if (auto refused = cimconvert::refused_profile_name(profiles)) throw_value_error(*refused);
    // The lock stays held until the last file is written, so all profiles are encoded from the
    // same state of the dataset.
    DatasetLock lock(box_of(self));
    lock.run([&](Inner& in) { unwrap(cimconvert::write_profile_files(in.dataset, dir, profiles)); });
    return none();
  });
}

// --- protocols ----------------------------------------------------------------

Py_ssize_t length(PyObject* self) {
  // -1 tells Python that an exception is set, and it stays in place unless the body reaches the
  // assignment. The count leaves through this variable and not through guarded_int, whose int
  // could not hold, for example, 3,000,000,000 entries.
  Py_ssize_t result = -1;
  guarded_int([&] {
    DatasetLock lock(box_of(self));
    std::size_t n = lock.run([](Inner& in) { return in.dataset.entries.size(); });
    if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw PyError{PyExc_OverflowError, "", {}};
    result = static_cast<Py_ssize_t>(n);
    return 0;
  });
  return result;
}

// Looks the MRID up in entries directly. Without this slot Python would answer "in" by iterating,
// which copies all ids first.
int contains(PyObject* self, PyObject* key) {
  return guarded_int([&] {
    std::string mrid = extract_str(key, "mrid");
    DatasetLock lock(box_of(self));
    return lock.run([&](Inner& in) { return in.dataset.entries.count(mrid) ? 1 : 0; });
  });
}

// Raises KeyError with the key object the caller passed and no message text. As a PyError it
// passes through run() without poisoning the dataset.
[[noreturn]] void key_error(PyObject* key) { throw PyError{PyExc_KeyError, "", Ref::borrow(key)}; }

PyObject* subscript(PyObject* self, PyObject* key) {
  return guarded([&] {
    std::string mrid = extract_str(key, "mrid");
    DatasetLock lock(box_of(self));
    return lock.run([&](Inner& in) {
      auto it = in.dataset.entries.find(mrid);
      if (it == in.dataset.entries.end()) key_error(key);
      return element_to_py(*it->second.element).release();
    });
  });
}

// Python uses this one slot for both item assignment and del; a null value means del.
int assign(PyObject* self, PyObject* key, PyObject* value) {
  return guarded_int([&] {
    std::string mrid = extract_str(key, "mrid");
    if (value == nullptr) {
      DatasetLock lock(box_of(self));
      return lock.run([&](Inner& in) {
        // The KeyError for an absent MRID comes before the store is reset, so a failed deletion
        // changes nothing and keeps the cached store.
        if (!in.dataset.remove(mrid)) key_error(key);
        in.store.reset();
        return 0;
      });
    }
    // Conversion and construction happen before the lock is taken.
    cimstructs::Json json = py_to_json(value);
    // find is called only on an object; any other JSON value gets end(). The next test checks in
    // an order that dereferences type only once it is known to exist. A list, a dict without
    // "_type" and {"_type": 5} all end in the same ValueError.
    auto type = json.is_object() ? json.find("_type") : json.end();
    if (!json.is_object() || type == json.end() || !type->is_string())
      throw_value_error("element dict missing \"_type\" key");
    // Copied out, because json is moved into the constructor function below, after which type no
    // longer refers to anything usable.
    std::string class_name = type->get<std::string>();
    const auto& registry = cimstructs::json_registry();
    auto ctor = registry.find(class_name);
    if (ctor == registry.end()) throw_value_error("unknown CIM type \"" + class_name + "\"");
    auto built = ctor->second(std::move(json));
    // The constructor function returns either a JsonError or the finished element. On an error the
    // function leaves here, before the dataset has been touched.
    if (auto* err = std::get_if<cimstructs::JsonError>(&built)) throw_runtime_error(err->message);
    cimstructs::ElementPtr element = std::move(std::get<cimstructs::ElementPtr>(built));
    // The lock is taken this late because py_to_json can run Python code, such as a list
    // subclass's __len__. If that code used this dataset while the lock was held, DatasetLock
    // would refuse it as in use by this thread.
    DatasetLock lock(box_of(self));
    return lock.run([&](Inner& in) {
      in.dataset.set(std::move(mrid), std::move(element));
      in.store.reset();
      return 0;
    });
  });
}

// Iterates over a snapshot, so changing the dataset inside a for loop over it is allowed and does
// not disturb the loop.
PyObject* iter(PyObject* self) {
  return guarded([&] { return make_iter(snapshot_ids(self)).release(); });
}

void dataset_dealloc(PyObject* self) {
  // box is null if its allocation in wrap_dataset failed, and deleting null does nothing. The type
  // is handled as in iter_dealloc.
  delete reinterpret_cast<PyCimDatasetObject*>(self)->box;
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free))(self);
  Py_DECREF(tp);
}

// The function's C++ name also becomes the Python method name. The cast goes through void (*)()
// because these functions take a third argument, kwargs, that PyCFunction does not have;
// METH_KEYWORDS tells Python to pass it.
#define VM_METHOD(name, flags, doc) \
  { #name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(name)), (flags) | METH_VARARGS | METH_KEYWORDS, doc }

// In each text the part before "--" is the signature CPython exposes for introspection, and the
// rest becomes the docstring. The entry of nulls ends the table. The type keeps pointing into this
// array, so it must have static lifetime.
PyMethodDef kMethods[] = {
    VM_METHOD(decode_file, METH_STATIC, "decode_file(path)\n--\n\nParse a single CGMES RDF/XML file."),
    VM_METHOD(decode_files, METH_STATIC,
              "decode_files(paths)\n--\n\nParse multiple CGMES RDF/XML files, merging them into one dataset."),
    VM_METHOD(decode_str, METH_STATIC, "decode_str(content)\n--\n\nParse CGMES RDF/XML from a string."),
    VM_METHOD(merge, 0,
              "merge($self, other)\n--\n\nMerge another dataset into this one (other becomes empty after the call).\n\n"
              "Single values are last-wins and reference lists are combined. Do not pass the same object\n"
              "as self and other."),
    VM_METHOD(drop_blocks, 0,
              "drop_blocks($self)\n--\n\nRelease all RdfBlock memory after the final merge.\n\n"
              "An already built SPARQL store is kept. The store is filled from each object's stored block\n"
              "while one is present, otherwise from the lossy block rebuilt from the typed object: querying\n"
              "before drop_blocks gives lossless triples, querying after gives rebuilt ones."),
    VM_METHOD(drop_sparql_store, 0,
              "drop_sparql_store($self)\n--\n\nRelease the cached SPARQL store built by `query()`.\n\n"
              "The store roughly doubles a dataset's resident memory and is otherwise held until the dataset\n"
              "is dropped; the next query rebuilds it. Does nothing when no query has run."),
    VM_METHOD(get, 0, "get($self, mrid)\n--\n\nReturn the element dict for the given MRID, or `None` if not found."),
    VM_METHOD(mrids, 0, "mrids($self)\n--\n\nReturn all MRIDs as a list."),
    VM_METHOD(by_type, 0,
              "by_type($self)\n--\n\nReturn a `dict[str, list[str]]` mapping type names to lists of MRIDs.\n\n"
              "No element is converted, but the whole index is copied, one str per identifier; use\n"
              "count_type to count one class."),
    VM_METHOD(count_type, 0,
              "count_type($self, type_name)\n--\n\nReturn the number of elements of the given CIM type (0 if unknown).\n\n"
              "A constant-time index lookup that copies nothing into Python."),
    VM_METHOD(get_type, 0,
              "get_type($self, type_name)\n--\n\nReturn a list of element dicts for all objects of the given CIM type name.\n\n"
              "For example get_type(\"ACLineSegment\") returns a list of dicts that start with their \"_type\"."),
    VM_METHOD(entries, 0,
              "entries($self)\n--\n\nReturn all entries as a `dict[str, dict]` (MRID \xE2\x86\x92 element dict).\n\n"
              "Every element is converted; prefer get_type or item access for partial access."),
    VM_METHOD(to_xml_for_profile, 0,
              "to_xml_for_profile($self, profile)\n--\n\nEncode this dataset as a single CGMES profile's RDF/XML text.\n\n"
              "Only the elements and fields whose CIM schema origin includes the profile (for example \"EQ\"\n"
              "or \"SSH\") are emitted. A decoded FullModel header of that profile is reused verbatim;\n"
              "otherwise a minimal synthetic header is generated."),
    VM_METHOD(query, 0,
              "query($self, sparql)\n--\n\nRun a SPARQL 1.1 query over this dataset.\n\n"
              "The first call materialises the dataset into an in-memory RDF graph and caches it; later calls\n"
              "reuse it, so the first query is far more expensive than the rest. The cache is dropped whenever\n"
              "the dataset is changed (item assignment, deletion, merge) and can be released with\n"
              "drop_sparql_store; it roughly doubles the dataset's resident memory (see drop_blocks for how the\n"
              "two interact). The prefixes cim:, eu:, md:, dm:, rdf: and xsd: are pre-bound. The result is a\n"
              "list of dicts for SELECT, a bool for ASK and a list of (subject, predicate, object) string\n"
              "triples for CONSTRUCT and DESCRIBE. Other threads run while a query evaluates; Ctrl-C stops it\n"
              "with KeyboardInterrupt, and a query whose solutions would hold more than 1 GiB at once fails\n"
              "with RuntimeError naming the limit; the Python objects of a returned result do not count\n"
              "towards it."),
    VM_METHOD(write_xml_files, 0,
              "write_xml_files($self, dir, profiles)\n--\n\nEncode and write one RDF/XML file per profile into `dir`.\n\n"
              "Creates dir and its parents when missing, then writes one file named after each entry of\n"
              "profiles plus \".xml\": [\"EQ\", \"SSH\"] gives EQ.xml and SSH.xml."),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

DatasetLock::DatasetLock(DatasetBox& box, DatasetBox* second) : box_(box), second_(second) {
  // Other threads store only their own ids, so finding ours means this thread
  // holds the mutex; no ordering is needed for that.
  const std::thread::id me = std::this_thread::get_id();
  if (box_.owner.load(std::memory_order_relaxed) == me ||
      (second_ != nullptr && second_->owner.load(std::memory_order_relaxed) == me))
    throw_runtime_error(kInUse);
  // Never wait for a dataset while holding the interpreter lock: the holder
  // may need the interpreter lock to finish.
  if (second_ == nullptr) {
    // The free case is settled by try_lock without giving up the interpreter lock. The second
    // function is for a thread that gets the mutex but never gets the interpreter lock back: it
    // releases the mutex, which would otherwise stay locked. The owner is not set yet, so a plain
    // unlock is enough.
    if (!box_.mutex.try_lock()) without_gil([&] { box_.mutex.lock(); }, [&] { box_.mutex.unlock(); });
  } else if (std::try_lock(box_.mutex, second_->mutex) != -1) {
    // std::lock holds neither mutex while it waits for one, so two such
    // calls over the same datasets in opposite roles do not wait on each other.
    without_gil([&] { std::lock(box_.mutex, second_->mutex); }, [&] { unlock(); });
  }
  // poisoned is an ordinary bool and may be read only now that the mutex is held. The explicit
  // unlock is needed because the destructor does not run for an object whose constructor throws.
  if (box_.poisoned || (second_ != nullptr && second_->poisoned)) {
    unlock();
    throw_runtime_error(kPoisoned);
  }
  box_.owner.store(me, std::memory_order_relaxed);
  if (second_ != nullptr) second_->owner.store(me, std::memory_order_relaxed);
}

void DatasetLock::unlock() {
  box_.mutex.unlock();
  if (second_ != nullptr) second_->mutex.unlock();
}

// The owner is cleared while the mutex is still held. Done after the unlock, it could overwrite
// the id just stored by the next holder, whose own nested call would then go undetected and wait
// forever. The destructor calls this too, so a caller that goes on running must not call it first.
void DatasetLock::let_go() {
  box_.owner.store(std::thread::id(), std::memory_order_relaxed);
  if (second_ != nullptr) second_->owner.store(std::thread::id(), std::memory_order_relaxed);
  unlock();
}

DatasetLock::~DatasetLock() { let_go(); }

// Casts without a check, so the object must already be known to be a dataset with its box in
// place. For slots and methods Python ensures the type of self; merge checks its argument itself.
DatasetBox& box_of(PyObject* self) { return *reinterpret_cast<PyCimDatasetObject*>(self)->box; }

PyTypeObject* dataset_type() { return g_dataset_type; }
PyTypeObject* dataset_iter_type() { return g_iter_type; }

Ref wrap_dataset(cimdecoder::CimDataset dataset) {
  // tp_alloc returns zeroed memory, so box is null until the assignment below, and dataset_dealloc
  // relies on that if the box cannot be allocated.
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(g_dataset_type, Py_tp_alloc));
  Ref obj(check(alloc(g_dataset_type, 0)));  // owned first: a failed new below frees it
  auto* o = reinterpret_cast<PyCimDatasetObject*>(obj.get());
  o->box = new DatasetBox();
  o->box->inner.dataset = std::move(dataset);
  return obj;
}

PyObject* make_dataset_type() {
  static const char* doc =
      "A parsed CGMES dataset keyed by MRID.\n\n"
      "Obtain one through the static methods PyCimDataset.decode_file, PyCimDataset.decode_files and\n"
      "PyCimDataset.decode_str. Each element is returned as a plain Python dict with a \"_type\" key and\n"
      "one entry per CIM attribute, under the snake-case member names and with the values of the class\n"
      "record's JSON form.";
  PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(doc)},
      {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dataset_dealloc)},
      {Py_tp_methods, kMethods},
      {Py_tp_iter, reinterpret_cast<void*>(iter)},
      {Py_mp_length, reinterpret_cast<void*>(length)},
      {Py_mp_subscript, reinterpret_cast<void*>(subscript)},
      {Py_mp_ass_subscript, reinterpret_cast<void*>(assign)},
      {Py_sq_contains, reinterpret_cast<void*>(contains)},
      {0, nullptr},
  };
  // Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type. The part of the name before
  // the dot becomes the type's __module__.
  PyType_Spec spec = {"velmarin.PyCimDataset", sizeof(PyCimDatasetObject), 0, Py_TPFLAGS_DEFAULT, slots};
  PyObject* type = PyType_FromSpec(&spec);
  g_dataset_type = reinterpret_cast<PyTypeObject*>(type);
  Py_XINCREF(type);  // the module keeps one reference, this file another
  return type;
}

PyObject* make_dataset_iter_type() {
  PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("An iterator over the MRIDs of a dataset.")},
      {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
      {Py_tp_dealloc, reinterpret_cast<void*>(iter_dealloc)},
      {Py_tp_iter, reinterpret_cast<void*>(iter_self)},
      {Py_tp_iternext, reinterpret_cast<void*>(iter_next)},
      {0, nullptr},
  };
  PyType_Spec spec = {"velmarin.PyCimDatasetIter", sizeof(IterObject), 0, Py_TPFLAGS_DEFAULT, slots};
  PyObject* type = PyType_FromSpec(&spec);
  g_iter_type = reinterpret_cast<PyTypeObject*>(type);
  // The type is null when its creation failed, hence the X form; the null then goes back to the
  // caller with the Python exception set. Otherwise g_iter_type holds this second reference.
  Py_XINCREF(type);
  return type;
}

}  // namespace velmarin
