// Builds one typed record from a decoded block through the class registry and
// prints its JSON form and the block rebuilt from it.
#include <iostream>

#include "cimstructs/registry.hpp"

int main() {
  using namespace cimstructs;
  RdfBlock block;
  block.class_name = "ACLineSegment";
  block.id = "_line1";
  block.fields.add("IdentifiedObject.name", Literal{"Line 1"});
  block.fields.add("ACLineSegment.r", Literal{" 2.5 "});
  block.fields.add("ACLineSegment.x", Literal{"1e1"});
  block.fields.add("ConductingEquipment.BaseVoltage", Resource{"_bv400"});

  auto reg = registry();
  ElementPtr element = reg.at(block.class_name)(block);
  std::cout << element->type_name() << " " << element->mrid() << "\n";
  std::cout << element->to_json_value().dump(2) << "\n";
  RdfBlock rebuilt = element->to_block();
  for (const auto& [name, value] : rebuilt.fields) {
    std::cout << "  " << name << " = ";
    if (auto* l = std::get_if<Literal>(&value)) std::cout << '"' << l->text << '"';
    if (auto* r = std::get_if<Resource>(&value)) std::cout << "-> " << r->text;
    std::cout << "\n";
  }
  std::cout << registry().size() << " classes registered\n";
  return 0;
}
