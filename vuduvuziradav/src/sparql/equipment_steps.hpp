// The steps of the Equipment rule module, one function per step; the module
// entry (equipment.cpp) runs them in their fixed order.
#pragma once

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::equipment::steps {

using Step = Violations (*)(const CimDataset&);

// equipment_terminals.cpp
Violations sequence_numbering(const CimDataset& d);             // 1
// Looks only at the terminals numbered 1 and 2. Equipment lacking either number is passed over, so
// faulty numbering shows up in sequence_numbering and not here.
Violations phases_per_equipment(const CimDataset& d);           // 2
// Reads the two references by field name from each object's rebuilt block, which lets one loop
// cover all conducting equipment types.
Violations base_voltage_usage(const CimDataset& d);             // 3
// The two cases exclude each other, so a limit type gets at most one finding. A duration of 0
// counts as not given.
Violations limit_type_durations(const CimDataset& d);           // 6
// Covers TapChangerControl as well. A control whose terminal reference leads nowhere gets no
// finding; the terminal must exist and lack its node.
Violations control_terminal_node(const CimDataset& d);          // 13
// Reports one pair for each node at most, however many of its terminals clash.
Violations phases_per_node(const CimDataset& d);                // 22
// A missing container or voltage never causes a finding by itself: two different known voltages
// are required.
Violations switch_connection(const CimDataset& d);              // 47
// Sets without a terminal are not examined. Both kinds of finding share one rule identifier and
// differ in the property they name.
Violations limit_set_terminal(const CimDataset& d);             // 48
// Applies to equipment with exactly two terminals, whatever their sequence numbers, and compares
// connectivity nodes rather than topological ones.
Violations terminal_connection(const CimDataset& d);            // 54
// Uses nothing but two object counts and gives at most one finding for the whole model, filed
// under "global" since no single object is at fault.
Violations substation_count(const CimDataset& d);               // 57

// equipment_transformers.cpp
Violations end_number_unique(const CimDataset& d);              // 4
Violations end_terminal_consistency(const CimDataset& d);       // 5
Violations second_winding_values(const CimDataset& d);          // 7
Violations linear_x_min(const CimDataset& d);                   // 8
Violations non_linear_x_min(const CimDataset& d);               // 9
Violations rated_s_two_winding(const CimDataset& d);            // 10
Violations transformer_base_voltage(const CimDataset& d);       // 11
Violations end_r_negative(const CimDataset& d);                 // 12
Violations ltc_flag_control(const CimDataset& d);               // 14
Violations winding_connection_angle(const CimDataset& d);       // 18
Violations end_rated_u(const CimDataset& d);                    // 19
Violations dc_converter_tap_control(const CimDataset& d);       // 21
Violations remote_q_control(const CimDataset& d);               // 49
Violations end_x_value(const CimDataset& d);                    // 51
Violations neutral_u(const CimDataset& d);                      // 58

// equipment_values.cpp
Violations load_response(const CimDataset& d);                  // 15
Violations shunt_sections(const CimDataset& d);                 // 16
Violations shunt_nom_u(const CimDataset& d);                    // 17
Violations voltage_limit_patl(const CimDataset& d);             // 20
Violations equivalent_aggregate(const CimDataset& d);           // 23
Violations equivalent_r21(const CimDataset& d);                 // 24
Violations equivalent_x21(const CimDataset& d);                 // 25
Violations injection_curve(const CimDataset& d);                // 26
Violations unit_nominal_p(const CimDataset& d);                 // 27
Violations control_area_unit(const CimDataset& d);              // 28
Violations dc_converter_transformer(const CimDataset& d);       // 29
Violations patl_limit_count(const CimDataset& d);               // 30
Violations tc_duration(const CimDataset& d);                    // 31

// equipment_machines.cpp
Violations synchronous_aggregate(const CimDataset& d);          // 32
Violations asynchronous_aggregate(const CimDataset& d);         // 33
Violations synchronous_mode(const CimDataset& d);               // 34
Violations svc_mode(const CimDataset& d);                       // 35
Violations phase_tap_changer_mode(const CimDataset& d);         // 36
Violations ratio_tap_changer_mode(const CimDataset& d);         // 37
Violations shunt_mode(const CimDataset& d);                     // 38
Violations machine_condenser(const CimDataset& d);              // 40
Violations unit_type_dependency(const CimDataset& d);           // 43
Violations unit_max_operating_p(const CimDataset& d);           // 52
Violations hydro_capability(const CimDataset& d);               // 53

// equipment_curves.cpp
Violations reactive_limits(const CimDataset& d);                // 39
Violations vsc_point_count(const CimDataset& d);                // 41
Violations vsc_y_values(const CimDataset& d);                   // 42
Violations curve_circles(const CimDataset& d);                  // 44
Violations curve_reactive(const CimDataset& d);                 // 45
Violations curve_x_range(const CimDataset& d);                  // 46
Violations curve_x_unique(const CimDataset& d);                 // 50
Violations curve_point_count(const CimDataset& d);              // 55
Violations curve_units(const CimDataset& d);                    // 56

}  // namespace vuduvuziradav::sparql::equipment::steps
