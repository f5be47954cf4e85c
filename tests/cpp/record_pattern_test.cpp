// The class-record pattern: block -> record -> block -> JSON, on classes that
// together hold every member kind.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cimstructs/all_classes.hpp"
#include "cimstructs/registry.hpp"

using namespace cimstructs;

namespace {

// Feeds hand-built blocks to the static from_block of several record classes, checks the typed
// members, then checks what to_block and to_json_value give back. The blocks deliberately mix good
// values with wrong kinds, repeated values, odd spellings and a foreign class name, so the
// assertions fix how each member kind treats bad input. make_block supplies the input and literal
// reads text out of a written block. The last test takes the same road through the registry's
// factories and the element interface. The tests share no state.
RdfBlock make_block(std::string class_name, std::string id,
                    std::initializer_list<std::pair<const char*, FieldValue>> fields) {
  RdfBlock b;
  b.class_name = std::move(class_name);
  b.id = std::move(id);
  for (const auto& [k, v] : fields) b.fields.add(k, v);
  return b;
}

// The key must be present and hold a Literal: the find result is dereferenced unchecked, and
// std::get throws std::bad_variant_access for another kind. The result refers into the block, so a
// temporary block may be used only within the same full expression.
const std::string& literal(const RdfBlock& b, const char* key) { return std::get<Literal>(*b.fields.find(key)).text; }

}  // namespace

TEST(RecordPattern, IdentifiedObjectRoundTrip) {
  // The block claims another class than the record that reads it. Fields are matched by their
  // whole key, so the last two entries, which merely resemble IdentifiedObject keys, must not
  // reach short_name or name.
  RdfBlock b = make_block("ACLineSegment", "_a",
                          {{"IdentifiedObject.name", LiteralList{{"a", "b"}}},
                           {"IdentifiedObject.description", Literal{"  padded  "}},
                           {"IdentifiedObject.mRID", Resource{"_x"}},
                           {"ACLineSegment.IdentifiedObject.shortName", Literal{"ignored"}},
                           {"ACLineSegment.name", Literal{"ignored"}}});
  auto r = IdentifiedObject::from_block(b);
  EXPECT_EQ(r.id, "_a");
  EXPECT_EQ(r.name, "b");                      // last entry of a LiteralList
  EXPECT_EQ(r.description, "  padded  ");      // text is not trimmed
  EXPECT_EQ(r.m_rid, "");                      // resource in a literal slot
  EXPECT_EQ(r.short_name, "");

  RdfBlock back = r.to_block();
  // The written class name comes from the record type, not from the block that was read.
  EXPECT_EQ(back.class_name, "IdentifiedObject");
  EXPECT_EQ(back.id, "_a");
  EXPECT_EQ(back.fields.size(), 2u);           // empty texts are left out
  // The two-entry list comes back as a plain Literal; literal would throw if the list kind had
  // been kept.
  EXPECT_EQ(literal(back, "IdentifiedObject.name"), "b");

  Json j = r.to_json_value();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Unlike to_block, the JSON form keeps empty texts, so unset members appear too. The vectors
  // compare in order, hence the alphabetical listing.
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "energy_ident_code_eic", "id", "m_rid", "name", "short_name"}));
  EXPECT_EQ(j["m_rid"], "");
}

TEST(RecordPattern, NumbersBooleansReferences) {
  struct Case {
    const char* what;
    FieldValue value;
    // An empty optional means the text was refused and the member stays unset, not zero.
    std::optional<double> length;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"blanks around", Literal{" 12.5 "}, 12.5},
      {"trailing letter", Literal{"12.5m"}, std::nullopt},
      {"comma", Literal{"1,5"}, std::nullopt},
      {"repeated literal takes the last", LiteralList{{"1", "2"}}, 2.0},
      {"resource in a literal slot", Resource{"_x"}, std::nullopt},
      {"infinity", Literal{"-INF"}, -inf},
  };
  for (const auto& c : cases) {
    auto r = ACLineSegment::from_block(make_block("ACLineSegment", "_l", {{"Conductor.length", c.value}}));
    // Optionals compare by value, which works for infinity; a NaN row would fail here because NaN
    // never equals itself.
    EXPECT_EQ(r.length, c.length) << c.what;
  }

  // The keys carry the names of the classes that define the fields, such as Switch and Equipment,
  // though the record being read is a Breaker.
  auto sw = Breaker::from_block(make_block("Breaker", "_b",
                                           {{"Switch.normalOpen", Literal{"True"}},
                                            {"Switch.open", Literal{" true "}},
                                            {"Switch.retained", Literal{"1"}},
                                            {"Equipment.EquipmentContainer", ResourceList{{"_c1", "_c2"}}},
                                            {"ConductingEquipment.BaseVoltage", Resource{""}}}));
  // Blanks around the text are dropped but case matters: "True" and "1" both read as false, while
  // " true " reads as true.
  EXPECT_EQ(sw.normal_open, false);
  EXPECT_EQ(sw.open, true);
  EXPECT_EQ(sw.retained, false);
  EXPECT_FALSE(sw.equipment_container.has_value());  // a single reference given twice
  // An empty reference text still counts as a given reference, and it is written back below. That
  // differs from empty literal texts, which to_block drops.
  ASSERT_TRUE(sw.base_voltage.has_value());
  RdfBlock back = sw.to_block();
  EXPECT_EQ(back.class_name, "Breaker");
  EXPECT_EQ(literal(back, "Switch.normalOpen"), "false");
  EXPECT_EQ(std::get<Resource>(*back.fields.find("ConductingEquipment.BaseVoltage")).text, "");
  EXPECT_FALSE(back.fields.contains("Equipment.EquipmentContainer"));

  auto model = Model::from_block(make_block("FullModel", "_m",
                                            {{"Model.version", Literal{" 4 "}},
                                             {"Model.profile", LiteralList{{" A", "B ", "  "}}},
                                             {"Model.DependentOn", Resource{"_d"}},
                                             {"Model.Supersedes", ResourceList{{"_a", "_b", "_a"}}}}));
  EXPECT_EQ(model.version, 4);
  // Each entry is trimmed on its own, and one that becomes empty keeps its place, so three entries
  // stay three.
  EXPECT_EQ(model.profile, (std::vector<std::string>{"A", "B", ""}));
  // A lone Resource is accepted where a list is expected and becomes a list of one.
  ASSERT_EQ(model.dependent_on.size(), 1u);
  // Duplicates are kept: "_a" is counted twice.
  EXPECT_EQ(model.supersedes.size(), 3u);
  RdfBlock mb = model.to_block();
  EXPECT_EQ(mb.class_name, "Model");
  EXPECT_EQ(std::get<LiteralList>(*mb.fields.find("Model.profile")).items.size(), 3u);
  // A list member is written as a ResourceList even with one entry, so the lone Resource read
  // above changes kind on the way back.
  EXPECT_EQ(std::get<ResourceList>(*mb.fields.find("Model.DependentOn")).items, std::vector<std::string>{"_d"});
  Json mj = model.to_json_value();
  EXPECT_EQ(mj["version"], 4);
  EXPECT_EQ(mj["dependent_on"], Json::array({"_d"}));
  // An unset number has no JSON key, whereas an empty list is written as an empty array.
  EXPECT_FALSE(Model{}.to_json_value().contains("version"));
  EXPECT_EQ(Model{}.to_json_value()["profile"], Json::array());
}

TEST(RecordPattern, NumberTextsAndJson) {
  ACLineSegment line;
  line.id = "_l";
  line.r = 1.0;
  line.x = -0.0;
  line.bch = std::numeric_limits<double>::quiet_NaN();
  line.gch = 1e21;
  RdfBlock b = line.to_block();
  // Doubles are written without a trailing ".0" or an exponent: 1.0 gives "1" and 1e21 gives its
  // 22 digits in full.
  EXPECT_EQ(literal(b, "ACLineSegment.r"), "1");
  EXPECT_EQ(literal(b, "ACLineSegment.x"), "-0");
  EXPECT_EQ(literal(b, "ACLineSegment.bch"), "NaN");
  EXPECT_EQ(literal(b, "ACLineSegment.gch"), "1000000000000000000000");
  Json j = line.to_json_value();
  EXPECT_TRUE(j["bch"].is_null());
  // The value stays a float in JSON although its block text is "1".
  EXPECT_TRUE(j["r"].is_number_float());
  EXPECT_FALSE(j.contains("r0"));

  // Rebuilding from the written block gives an equal record, NaN included.
  auto again = ACLineSegment::from_block(b);
  EXPECT_TRUE(std::isnan(*again.bch));
  // Needs its own check because -0.0 == 0.0, so the record comparison below would not notice a
  // lost sign.
  EXPECT_TRUE(std::signbit(*again.x));
  // NaN is unequal to itself, so bch is set to 0 in both records before they are compared as a
  // whole.
  again.bch = line.bch = 0;
  EXPECT_EQ(again, line);

  ProprietaryParameterDynamics p;
  p.integer_parameter_value = -5;
  EXPECT_EQ(literal(p.to_block(), "ProprietaryParameterDynamics.integerParameterValue"), "-5");
  // The text is 2^63, one more than the largest signed 64-bit integer, 9223372036854775807. It
  // leaves the member unset instead of wrapping or clamping.
  EXPECT_FALSE(ProprietaryParameterDynamics::from_block(
                   make_block("P", "_p", {{"ProprietaryParameterDynamics.parameterNumber", Literal{"9223372036854775808"}}}))
                   .parameter_number.has_value());
  EXPECT_EQ(ProprietaryParameterDynamics::from_block(
                make_block("P", "_p", {{"ProprietaryParameterDynamics.parameterNumber", Literal{"007"}}}))
                .parameter_number,
            7);
}

TEST(RecordPattern, SpecialMemberNames) {
  auto bbc = ExcBBC::from_block(make_block("ExcBBC", "_e", {{"ExcBBC.switch", Literal{"true"}}}));
  // switch is a C++ keyword, so the member carries an underscore, and the JSON key keeps it.
  EXPECT_EQ(bbc.switch_, true);
  EXPECT_TRUE(bbc.to_json_value().contains("switch_"));
  auto dobj = DiagramObject::from_block(make_block("DiagramObject", "_d", {{"DiagramObject.IdentifiedObject", Resource{"_x"}}}));
  EXPECT_EQ(dobj.identified_object_->value, "_x");
  EXPECT_TRUE(dobj.to_json_value().contains("identified_object_"));
  auto sd = StreetDetail::from_block(make_block("StreetDetail", "_s", {{"StreetDetail.type", Literal{"road"}}}));
  EXPECT_EQ(sd.to_json_value()["type_"], "road");
  auto sv = SvSwitch::from_block(make_block("SvSwitch", "_s", {{"SvSwitch.Switch", Resource{"_sw"}}}));
  // Here the JSON key is plain "switch", unlike the "switch_" of ExcBBC above, so the underscore
  // cannot be assumed from the word alone.
  EXPECT_EQ(sv.to_json_value()["switch"], "_sw");
}

TEST(RecordPattern, ElementInterface) {
  auto reg = registry();
  // One block serves several factories: the class chosen in the registry decides the type, and the
  // block's own class name plays no part.
  RdfBlock b = make_block("Whatever", "_id",
                          {{"IdentifiedObject.mRID", Literal{"other"}}, {"Switch.open", Literal{"true"}}});
  ElementPtr fuse = reg.at("Fuse")(b);
  ElementPtr breaker = reg.at("Breaker")(b);
  EXPECT_EQ(fuse->type_name(), "Fuse");
  EXPECT_EQ(breaker->type_name(), "Breaker");
  // mrid() gives the block's id, not the differing IdentifiedObject.mRID text "other".
  EXPECT_EQ(fuse->mrid(), "_id");
  EXPECT_NE(fuse->as<Fuse>(), nullptr);
  EXPECT_EQ(fuse->as<Switch>(), nullptr);            // exact class only
  EXPECT_EQ(fuse->as<IdentifiedObject>(), nullptr);
  EXPECT_EQ(fuse->as<Fuse>()->open, breaker->as<Breaker>()->open);

  ElementPtr limit_kind = reg.at("LimitKind")(b);
  // Neither field of the block belongs to this record, so both are dropped and just the id is
  // left.
  EXPECT_EQ(limit_kind->to_json_value(), Json({{"id", "_id"}}));
  EXPECT_TRUE(limit_kind->to_block().fields.empty());

  // A factory also accepts an empty block, and the type name still comes from the registered
  // class.
  ElementPtr a1 = reg.at("AccumulatorLimitSet")(RdfBlock{});
  ElementPtr a2 = reg.at("AnalogLimitSet")(RdfBlock{});
  EXPECT_EQ(a1->type_name(), "AccumulatorLimitSet");
  EXPECT_EQ(a2->type_name(), "AnalogLimitSet");
}
