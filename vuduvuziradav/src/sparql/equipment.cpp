// Hand-written model-consistency rules of Equipment data: the entry and the
// fixed order of its steps. Each step builds its own indexes and hands back
// its findings, appended whole in this order.
#include "equipment_steps.hpp"

#include <functional>
#include <vector>

#include "vuduvuziradav/parallel.hpp"

namespace vuduvuziradav::sparql::equipment {

namespace {

using namespace steps;

// An entry's position is the step number that the comments in the step files refer to, and
// findings come out in this order, so moving an entry changes the order of the output. Entry 7 is
// qualified because the enclosing namespace has its own second_winding_values with the same
// signature, defined below.
constexpr Step kSteps[] = {
    sequence_numbering,        // 1
    phases_per_equipment,      // 2
    base_voltage_usage,        // 3
    end_number_unique,         // 4
    end_terminal_consistency,  // 5
    limit_type_durations,      // 6
    steps::second_winding_values,  // 7
    linear_x_min,              // 8
    non_linear_x_min,          // 9
    rated_s_two_winding,       // 10
    transformer_base_voltage,  // 11
    end_r_negative,            // 12
    control_terminal_node,     // 13
    ltc_flag_control,          // 14
    load_response,             // 15
    shunt_sections,            // 16
    shunt_nom_u,               // 17
    winding_connection_angle,  // 18
    end_rated_u,               // 19
    voltage_limit_patl,        // 20
    dc_converter_tap_control,  // 21
    phases_per_node,           // 22
    equivalent_aggregate,      // 23
    equivalent_r21,            // 24
    equivalent_x21,            // 25
    injection_curve,           // 26
    unit_nominal_p,            // 27
    control_area_unit,         // 28
    dc_converter_transformer,  // 29
    patl_limit_count,          // 30
    tc_duration,               // 31
    synchronous_aggregate,     // 32
    asynchronous_aggregate,    // 33
    synchronous_mode,          // 34
    svc_mode,                  // 35
    phase_tap_changer_mode,    // 36
    ratio_tap_changer_mode,    // 37
    shunt_mode,                // 38
    reactive_limits,           // 39
    machine_condenser,         // 40
    vsc_point_count,           // 41
    vsc_y_values,              // 42
    unit_type_dependency,      // 43
    curve_circles,             // 44
    curve_reactive,            // 45
    curve_x_range,             // 46
    switch_connection,         // 47
    limit_set_terminal,        // 48
    remote_q_control,          // 49
    curve_x_unique,            // 50
    end_x_value,               // 51
    unit_max_operating_p,      // 52
    hydro_capability,          // 53
    terminal_connection,       // 54
    curve_point_count,         // 55
    curve_units,               // 56
    substation_count,          // 57
    neutral_u,                 // 58
};
// An entry added or lost without changing the count stops the build; two swapped entries would
// pass unnoticed here.
static_assert(std::size(kSteps) == 58);

}  // namespace

// Turns the selected steps into tasks and runs them together; with both option flags off, 55 of
// the 58 remain. The dropped steps can still be run through the two functions after this one.
Violations validate(const CimDataset& dataset, Options options) {
  // The steps only read the dataset: side by side, findings in step order.
  dataset.settle();  // so that reading the class lists changes nothing
  std::vector<std::function<Violations()>> tasks;
  for (Step step : kSteps) {
    // Steps are recognised by function address, so the filter keeps working when the table is
    // reordered.
    if (step == steps::second_winding_values && !options.second_winding_values) continue;
    // One flag governs both step 17 and step 47, the same pair that base_voltage_steps runs.
    if ((step == steps::shunt_nom_u || step == steps::switch_connection) && !options.base_voltage_steps) continue;
    // step is copied because the loop variable is gone by the time the task runs; dataset is only
    // borrowed and has to outlive the run.
    tasks.push_back([step, &dataset] { return step(dataset); });
  }
  return run_side_by_side(tasks);
}

Violations second_winding_values(const CimDataset& dataset) { return steps::second_winding_values(dataset); }

// Runs the pair directly, step 17 before step 47, which is their relative order in the table.
Violations base_voltage_steps(const CimDataset& dataset) {
  Violations out = steps::shunt_nom_u(dataset);
  model::append(out, steps::switch_connection(dataset));
  return out;
}

}  // namespace vuduvuziradav::sparql::equipment
