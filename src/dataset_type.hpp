// PyCimDataset and PyCimDatasetIter.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "cimdecoder/dataset.hpp"
#include "py.hpp"

namespace cimsparql {
class CimStore;
}

namespace velmarin {

// What one Python dataset owns behind its mutex.
struct Inner {
  cimdecoder::CimDataset dataset;
  std::shared_ptr<cimsparql::CimStore> store;  // the cached SPARQL store, once built
};

struct DatasetBox {
  std::mutex mutex;
  std::atomic<std::thread::id> owner{};  // the thread holding mutex, if any
  bool poisoned = false;  // an internal failure left a method holding the lock
  Inner inner;
};

struct PyCimDatasetObject {
  PyObject_HEAD
  DatasetBox* box;
};

// Takes the dataset's mutex without holding the interpreter lock while it
// waits, and refuses a poisoned dataset. Refuses as well when this thread
// holds it already: Python code run under the lock (a signal handler, a
// finaliser) that comes back to the dataset would otherwise wait forever.
class DatasetLock {
 public:
  explicit DatasetLock(DatasetBox& box);
  ~DatasetLock();
  DatasetLock(const DatasetLock&) = delete;
  DatasetLock& operator=(const DatasetLock&) = delete;
  Inner& inner() { return box_.inner; }
  // For a thread that parks for good at interpreter exit (see without_gil)
  // while holding the lock: lets go of the mutex, which nothing else would.
  void let_go();
  // Marks the dataset poisoned when an internal failure passes through.
  template <class F>
  auto run(F&& body) -> decltype(body(std::declval<Inner&>())) {
    try {
      return body(box_.inner);
    } catch (abi::__forced_unwind&) {
      throw;  // CPython ends this thread: not a failure of the dataset
    } catch (const PyError&) {
      throw;
    } catch (const PyAlreadySet&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      box_.poisoned = true;
      throw;
    }
  }

 private:
  DatasetBox& box_;
};

PyTypeObject* dataset_type();
PyTypeObject* dataset_iter_type();
PyObject* make_dataset_type();
PyObject* make_dataset_iter_type();
// A new Python dataset owning the given dataset.
Ref wrap_dataset(cimdecoder::CimDataset dataset);
DatasetBox& box_of(PyObject* self);

}  // namespace velmarin
