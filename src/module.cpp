// The module initialiser and validate_files.
#include <sys/mman.h>

#include "cimconvert/header.hpp"
#include "cimconvert/tables.hpp"
#include "cimdecoder/threads.hpp"
#include "cimsparql/iri.hpp"
#include "cimstructs/registry.hpp"
#include "dataset_type.hpp"
#include "vuduvuziradav/validate.hpp"
#include "py.hpp"
#include "violation_type.hpp"

namespace velmarin {
namespace {

PyObject* validate_files(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto a = parse_args("validate_files", args, kwargs,
                        {{"paths", true}, {"profiles", false}, {"solved", false}, {"common", false}, {"quality", false},
                         {"silence", false}});
    auto paths = extract_path_list(a[0], "paths");
    std::optional<std::vector<std::string>> profiles;
    if (a[1] && a[1] != Py_None) profiles = extract_str_list(a[1], "profiles");
    std::optional<bool> solved;
    if (a[2] && a[2] != Py_None) solved = extract_bool(a[2], "solved");
    bool common = a[3] ? extract_bool(a[3], "common") : false;
    bool quality = a[4] ? extract_bool(a[4], "quality") : false;
    std::vector<std::string> silence;
    if (a[5] && a[5] != Py_None) silence = extract_str_list(a[5], "silence");

    // Opening or reading a file may wait long (a FIFO): other threads run
    // meanwhile, and Ctrl-C ends the wait.
    auto decoded = without_gil(
        [&] { return cimdecoder::CimDataset::decode_files_parallel_separate(paths, signal_handler_raised); });
    if (!decoded) throw_runtime_error(decoded.error());
    std::vector<cimdecoder::CimDataset> datasets = std::move(decoded).value();
    vuduvuziradav::Config config = vuduvuziradav::combined_config(datasets, std::move(profiles), solved, common,
                                                                  quality, std::move(silence));
    auto findings = vuduvuziradav::validate_files(std::move(datasets), config);
    return violations_to_py(std::move(findings)).release();
  });
}

const char* kValidateDoc =
    "validate_files(paths, profiles=None, solved=None, common=False, quality=False, silence=None)\n"
    "--\n\n"
    "Validate a set of CGMES profile files using two-phase validation.\n\n"
    "Phase 1 runs the per-profile (local) SHACL and SPARQL rules against each file's own dataset\n"
    "before merging; phase 2 runs the cross-profile rules on the merged dataset. This is the\n"
    "recommended entry point for validation.\n\n"
    "Parameters\n"
    "----------\n"
    "paths : list[str]\n"
    "    Files to validate, one dataset each, in this order.\n"
    "profiles : list[str] | None\n"
    "    Profile short names to validate, e.g. [\"EQ\", \"SSH\"]; None validates the profiles\n"
    "    detected in the file headers.\n"
    "solved : bool | None\n"
    "    True forces the solved-case rules, False the not-solved ones; None detects it (solved\n"
    "    when some file's header declares the SV profile).\n"
    "common : bool\n"
    "    Run the common cross-profile rules.\n"
    "quality : bool\n"
    "    Run the Pentacor modelling quality checks.\n"
    "silence : list[str] | None\n"
    "    Rule identifiers whose findings are removed, e.g. [\"Rule-EQ-1\", \"Rule-EQ-2\"].\n";

PyMethodDef kFunctions[] = {
    {"validate_files", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(validate_files)),
     METH_VARARGS | METH_KEYWORDS, kValidateDoc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "velmarin", "", -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// Whether the address space has room for what the import makes (about
// 1.3 MiB), with a wide margin. With less, the C++ runtime, loaded just
// before, may have found no room for its reserve of exception objects: a
// table's failed allocation would then end the process instead of raising.
// Mapped and unmapped at once: the allocator's state does not change.
bool room_for_the_import() {
  constexpr std::size_t kRoom = std::size_t{4} << 20;
  void* room = ::mmap(nullptr, kRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  ::munmap(room, kRoom);
  return true;
}

// Makes now the tables that the first calls would make: a call making one
// when another thread forks would leave the child waiting for it for ever.
bool make_tables() {
  try {
    (void)cimstructs::registry();
    (void)cimstructs::json_registry();
    (void)cimdecoder::pool_size(1);
    (void)cimconvert::tables();
    (void)cimsparql::iri::cim_namespace();
    (void)cimsparql::iri::rdf_type();
    (void)cimsparql::iri::attr_rdf("");
    (void)cimsparql::iri::type_namespace("");
    (void)cimsparql::iri::sparql_prefixes();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool add_type(PyObject* module, const char* name, PyObject* type) {
  if (type == nullptr) return false;
  return PyModule_AddObject(module, name, type) == 0;  // steals the reference on success
}

}  // namespace
}  // namespace velmarin

PyMODINIT_FUNC PyInit_velmarin() {
  using namespace velmarin;
  if (!room_for_the_import() || !ready_calling_thread() || !make_tables()) return PyErr_NoMemory();
  if (internal_error_type() == nullptr) return nullptr;
  if (!watch_interpreter_exit()) return nullptr;
  cimconvert::ready_digests();
  Ref module(PyModule_Create(&kModule));
  if (!module) return nullptr;
  if (!add_type(module.get(), "PyCimDataset", make_dataset_type())) return nullptr;
  if (!add_type(module.get(), "PyCimDatasetIter", make_dataset_iter_type())) return nullptr;
  if (!add_type(module.get(), "PyViolation", make_violation_type())) return nullptr;
  Ref fn(PyCFunction_NewEx(&kFunctions[0], nullptr, PyUnicode_FromString("velmarin")));
  if (!fn || PyModule_AddObject(module.get(), "validate_files", fn.get()) != 0) return nullptr;
  fn.release();
  return module.release();
}
