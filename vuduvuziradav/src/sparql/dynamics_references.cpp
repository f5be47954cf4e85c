// The Dynamics rules about what a model is attached to: excitation systems on
// a simplified machine model, governors and mechanical loads on no machine
// model at all, and the governors' MW base against their machine's rating.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "dynamics_steps.hpp"

namespace vuduvuziradav::sparql::dynamics {

using namespace cimstructs;
using namespace model;

namespace {

using ExcitationSystems =
    RecordList<ExcAC1A, ExcAC2A, ExcAC3A, ExcAC4A, ExcAC5A, ExcAC6A, ExcAC8B, ExcANS, ExcAVR1, ExcAVR2, ExcAVR3,
               ExcAVR4, ExcAVR5, ExcAVR7, ExcBBC, ExcCZ, ExcDC1A, ExcDC2A, ExcDC3A, ExcDC3A1, ExcELIN1, ExcELIN2, ExcHU,
               ExcIEEEAC1A, ExcIEEEAC2A, ExcIEEEAC3A, ExcIEEEAC4A, ExcIEEEAC5A, ExcIEEEAC6A, ExcIEEEAC7B, ExcIEEEAC8B,
               ExcIEEEDC1A, ExcIEEEDC2A, ExcIEEEDC3A, ExcIEEEDC4B, ExcIEEEST1A, ExcIEEEST2A, ExcIEEEST3A, ExcIEEEST4B,
               ExcIEEEST5B, ExcIEEEST6B, ExcIEEEST7B, ExcNI, ExcOEX3T, ExcPIC, ExcREXS, ExcRQB, ExcSCRX, ExcSEXS, ExcSK,
               ExcST1A, ExcST2A, ExcST3A, ExcST4B, ExcST6B, ExcST7B, ExcitationSystemUserDefined>;

// TurbineGovernorUserDefined is left out: the generated association checks
// judge it.
using Governors =
    RecordList<GovCT1, GovCT2, GovGAST, GovGAST1, GovGAST2, GovGAST3, GovGAST4, GovGASTWD, GovHydro1, GovHydro2,
               GovHydro3, GovHydro4, GovHydroDD, GovHydroFrancis, GovHydroIEEE0, GovHydroIEEE2, GovHydroPID,
               GovHydroPID2, GovHydroPelton, GovHydroR, GovHydroWEH, GovHydroWPID, GovSteam0, GovSteam1, GovSteam2,
               GovSteamBB, GovSteamEU, GovSteamFV2, GovSteamFV3, GovSteamFV4, GovSteamIEEE1, GovSteamSGO>;
using MechanicalLoads = RecordList<MechLoad1, MechanicalLoadUserDefined>;

// The governors with a MW base of their own.
using MwBaseGovernors =
    RecordList<GovCT1, GovCT2, GovGAST, GovGAST1, GovGAST2, GovGASTWD, GovHydro1, GovHydro2, GovHydro3, GovHydro4,
               GovHydroDD, GovHydroIEEE0, GovHydroIEEE2, GovHydroPID, GovHydroPID2, GovHydroR, GovHydroWEH,
               GovHydroWPID, GovSteam0, GovSteam1, GovSteamEU, GovSteamFV2, GovSteamFV3, GovSteamIEEE1, GovSteamSGO>;

constexpr std::string_view kUnattached =
    "Required association to either SynchronousMachineDynamics or to AsynchronousMachineDynamics is missing.";

// As for_each_record_in, each class's objects in ascending identifier order:
// on a merged model the lists follow the order of the files.
template <class... Rs, class F>
void for_each_record_in_id_order(const CimDataset& d, RecordList<Rs...>, F&& f) {
  auto visit = [&]<class R>(const R*) {
    std::vector<std::string_view> ids(d.ids_of(R::kTypeName).begin(), d.ids_of(R::kTypeName).end());
    std::stable_sort(ids.begin(), ids.end());
    for (std::string_view id : ids)
      if (const R* r = d.entry(id).element->template as<R>()) f(R::kTypeName, id, *r);
  };
  (visit(static_cast<const Rs*>(nullptr)), ...);
}

// The machine a synchronous machine model stands for, or nullptr.
const SynchronousMachine* machine_of_model(const CimDataset& d, const std::optional<UriRef>& model_ref) {
  if (!model_ref) return nullptr;
  const CimEntry* e = find_entry(d, strip_ref(*model_ref));
  if (e == nullptr) return nullptr;
  const auto* model =
      as_one_of<SynchronousMachineDynamics, SynchronousMachineDynamics, SynchronousMachineDetailed,
                SynchronousMachineSimplified, SynchronousMachineTimeConstantReactance,
                SynchronousMachineEquivalentCircuit, SynchronousMachineUserDefined>(*e->element);
  return model ? record_at<SynchronousMachine>(d, model->synchronous_machine) : nullptr;
}

}  // namespace

Violations check_excitation_system_smd(const CimDataset& d) {
  Violations out;
  for_each_record_in(d, ExcitationSystems{}, [&](std::string_view cls, const std::string& id, const auto& exc) {
    if (!exc.synchronous_machine_dynamics) return;
    const CimEntry* machine = find_entry(d, strip_ref(*exc.synchronous_machine_dynamics));
    if (machine == nullptr || machine->element->type_name() != "SynchronousMachineSimplified") return;
    out.push_back(dyn_viol(
        id, "dy457:ExcitationSystemDynamics.SynchronousMachineDynamicsSynchronousMachineSimplified-valueType",
        "C:457:DY:ExcitationSystemDynamics.SynchronousMachineDynamics:reference", cls,
        "ExcitationSystemDynamics.SynchronousMachineDynamics",
        "The association ExcitationSystemDynamics.SynchronousMachineDynamics points to an object of type "
        "SynchronousMachineSimplified."));
  });
  return out;
}

// Reads the machine's rating, which Equipment data carries: run on the merged
// model. A machine without both ratings is not judged, for a Dynamics file
// may name a machine without repeating its rating.
Violations check_turbine_governor_mbase(const CimDataset& merged) {
  Violations out;
  for_each_record_in_id_order(merged, MwBaseGovernors{}, [&](std::string_view cls, std::string_view id, const auto& g) {
    if (!g.mwbase || *g.mwbase == 0.0) return;
    const SynchronousMachine* machine = machine_of_model(merged, g.synchronous_machine_dynamics);
    if (machine == nullptr || !machine->rated_power_factor || !machine->rated_s) return;
    const double product = *machine->rated_power_factor * *machine->rated_s;
    if (!(std::fabs(*g.mwbase - product) > 0.001)) return;  // a NaN difference passes
    out.push_back(dyn_viol(id, "dyn457:TurbineGovernorDynamics-mbaseEquation", "C:457:DY:mwbase:equation", cls,
                           "mwbase",
                           fill("The value {} does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS "
                                "({}).",
                                {*g.mwbase, product})));
  });
  return out;
}

Violations check_dynamics_associations(const CimDataset& d) {
  Violations out;
  auto attached = [](const auto& m) { return m.synchronous_machine_dynamics || m.asynchronous_machine_dynamics; };
  for_each_record_in(d, Governors{}, [&](std::string_view cls, const std::string& id, const auto& g) {
    if (!attached(g))
      out.push_back(dyn_viol(id, "dyu:TurbineGovernorDynamics", "C:302:DY:TurbineGovernorDynamics:associationsCondition",
                             cls, "rdf:type", std::string(kUnattached)));
  });
  for_each_record_in(d, MechanicalLoads{}, [&](std::string_view cls, const std::string& id, const auto& m) {
    if (!attached(m))
      out.push_back(dyn_viol(id, "dyu:MechanicalLoadDynamics", "C:302:DY:MechanicalLoadDynamics:associationsCondition",
                             cls, "rdf:type", std::string(kUnattached)));
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::dynamics
