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
// A call that moves objects out of another dataset locks both at once, so
// that a refusal of either comes before anything moves.
class DatasetLock {
 public:
  explicit DatasetLock(DatasetBox& box) : DatasetLock(box, nullptr) {}
  // other must not be box.
  DatasetLock(DatasetBox& box, DatasetBox& other) : DatasetLock(box, &other) {}
  ~DatasetLock();
  DatasetLock(const DatasetLock&) = delete;
  DatasetLock& operator=(const DatasetLock&) = delete;
  Inner& inner() { return box_.inner; }
  Inner& other() { return second_->inner; }
  // For a thread that parks for good at interpreter exit (see without_gil)
  // while holding the lock: lets go of the mutexes, which nothing else would.
  void let_go();
  // Marks the datasets poisoned when an internal failure passes through.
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
      if (second_ != nullptr) second_->poisoned = true;
      throw;
    }
  }

 private:
  DatasetLock(DatasetBox& box, DatasetBox* second);
  void unlock();
  DatasetBox& box_;
  DatasetBox* second_;
};

PyTypeObject* dataset_type();
PyTypeObject* dataset_iter_type();
PyObject* make_dataset_type();
PyObject* make_dataset_iter_type();
// A new Python dataset owning the given dataset.
Ref wrap_dataset(cimdecoder::CimDataset dataset);
DatasetBox& box_of(PyObject* self);

}  // namespace velmarin
