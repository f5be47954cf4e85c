// The Diagram-layout rule: a diagram object depicts a network object, never
// another diagram-layout object. Diagram-layout objects are all in the
// diagram file, so the rule runs on each file.
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::diagram_layout {

using namespace cimstructs;
using namespace model;

// Goes through diagram objects and text diagram objects, resolves what each one depicts, and
// reports those whose target is itself a diagram-layout object. It reads the dataset and returns
// the findings, at most one for each record visited.
Violations validate(const CimDataset& d) {
  static constexpr RuleText kRule{"dlu:DiagramObject.IdentifiedObject-DLvalueType",
                                  "C:301:DL:DiagramObject.IdentifiedObject:internalValueType", "",
                                  "DiagramObject.IdentifiedObject"};
  Violations out;
  for (std::string_view cls : {"DiagramObject", "TextDiagramObject"}) {
    for_each_record_of<DiagramObject, DiagramObject, TextDiagramObject>(
        d, cls, [&](const std::string& id, const DiagramObject& o) {
          // An object that depicts nothing is accepted.
          if (!o.identified_object_) return;
          const CimEntry* target = find_entry(d, strip_ref(*o.identified_object_));
          // A target that is not in this dataset has no type to test, so it is passed over and not
          // reported as dangling.
          if (target == nullptr) return;
          const std::string_view type = target->element->type_name();
          for (std::string_view layout : {"Diagram", "DiagramObject", "DiagramStyle", "DiagramObjectStyle",
                                          "TextDiagramObject", "VisibilityLayer"}) {
            // The match is on the exact type name, which is why TextDiagramObject is listed beside
            // DiagramObject.
            if (type == layout) {
              out.push_back(finding(kRule, id,
                                    "The value type shall not be an instance of cim:Diagram, cim:DiagramObject, "
                                    "cim:VisibilityLayer, cim:DiagramStyle, cim:DiagramObjectStyle or "
                                    "cim:TextDiagramObject.",
                                    cls));
              // The names differ, so no later one can match.
              break;
            }
          }
        });
  }
  return out;
}

}  // namespace vuduvuziradav::sparql::diagram_layout
