// Reading class records from their JSON form: round trips, the error texts
// of every member kind, which error wins, the array form of root classes and
// the registry's two routes.
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cimstructs/all_classes.hpp"
#include "cimstructs/json_reader.hpp"
#include "cimstructs/registry.hpp"

using namespace cimstructs;

namespace {

// Marks a successful read in the helpers that return an error text, so a table can expect success
// and failure with the same string comparison.
constexpr const char* kOk = "<ok>";

Json parse(const char* text) { return Json::parse(text); }

// The six texts every IdentifiedObject descendant must hold.
Json io_object() {
  // Empty texts are enough here, because a required text has to be present but may be empty.
  return {{"id", "_1"}, {"description", ""}, {"energy_ident_code_eic", ""},
          {"m_rid", ""}, {"name", ""}, {"short_name", ""}};
}

// Takes the object by value, so the shared base of a test stays unchanged. An existing key is
// overwritten: with(io, {{"name", 5}}) swaps the empty name for 5 and adds no second entry.
Json with(Json object, const Json& extra) {
  for (auto it = extra.begin(); it != extra.end(); ++it) object[it.key()] = *it;
  return object;
}

// Also works on its own copy. Erasing an absent key does nothing, so a misspelt key would leave
// the object complete.
Json without(Json object, const char* key) {
  object.erase(key);
  return object;
}

// An array of n elements: the text, then nulls.
Json text_then_nulls(const char* text, std::size_t n) {
  // Default-built elements are null. n must be at least 1, since front() of an empty vector is
  // undefined.
  std::vector<Json> elements(n);
  elements.front() = text;
  return Json(std::move(elements));
}

// Runs the typed route and reduces the outcome to a string: the error's message if the variant
// holds a JsonError, otherwise kOk. The record that was read is dropped, so use read_ok where its
// values matter.
template <class R>
std::string error_of(Json value) {
  auto result = json::construct<R>(std::move(value));
  if (auto* e = std::get_if<JsonError>(&result)) return e->message;
  return kOk;
}

// ADD_FAILURE records the message but does not stop. The std::get that follows then throws on the
// missing record, which ends the calling test with the reason already logged.
template <class R>
R read_ok(Json value) {
  auto result = json::construct<R>(std::move(value));
  if (auto* e = std::get_if<JsonError>(&result)) ADD_FAILURE() << e->message;
  return std::get<R>(std::move(result));
}

// record -> JSON (+ "_type" and keys no class holds) -> record.
template <class R>
void expect_round_trip(const R& record) {
  Json j = record.to_json_value();
  // A failed assertion leaves just this helper, so the calling test goes on with its next record.
  ASSERT_TRUE(j.is_object());
  // These keys are added after writing, so the reader has to skip them whatever they hold, even
  // nested values. "Id" differs from "id" by case alone; if it were matched, its 5 would be
  // refused as a text.
  j["_type"] = std::string(R::kTypeName);
  j["no_such_member"] = parse(R"({"deep": [1, {"x": null}]})");
  j["Id"] = 5;
  EXPECT_EQ(read_ok<R>(j), record) << R::kTypeName;
}

}  // namespace

// --- round trips -------------------------------------------------------------

TEST(JsonReader, RoundTripEveryMemberKind) {
  IdentifiedObject io;
  io.id = "_io";
  io.name = "  padded name  ";  // texts are taken untrimmed
  io.description = "d\"q\\";
  expect_round_trip(io);

  ACLineSegment line;
  line.id = "_line";
  line.name = "L1";
  line.r = 0.5;
  line.x = -3.0;
  // Beyond the 64-bit integer range, so it has to travel as a floating point value.
  line.length = 1e20;
  line.base_voltage = UriRef{"#_bv"};
  // A set false must come back as a set false. A reader or writer that took false for "no value"
  // would return an unset member, and the records would differ.
  line.aggregate = false;
  line.in_service = true;
  expect_round_trip(line);

  Breaker breaker;
  breaker.id = "_br";
  breaker.open = true;
  breaker.normal_open = false;
  breaker.rated_current = 1250;
  breaker.equipment_container = UriRef{""};  // set to the empty text, not unset
  expect_round_trip(breaker);

  FullModel full;
  full.id = "urn:uuid:1";
  full.dependent_on = {MridRef{"a"}, MridRef{"b"}, MridRef{"a"}};  // order and duplicates kept
  full.profile = {"http://p/1", "http://p/2"};
  full.created = "2024-01-01T00:00:00Z";
  // The lowest 64-bit value here and the highest in the Model below cover both ends of the integer
  // range. The highest, 9223372036854775807, has no exact double, so a detour through floating
  // point would change it.
  full.version = std::numeric_limits<std::int64_t>::min();
  expect_round_trip(full);

  Model model;
  model.id = "m";
  model.version = std::numeric_limits<std::int64_t>::max();
  expect_round_trip(model);

  SvVoltage sv;
  sv.id = "_sv";
  sv.topological_node = UriRef{"_tn"};
  sv.v = 400.5;
  expect_round_trip(sv);

  ExcBBC exc;
  exc.id = "_exc";
  // The member cannot be called switch in C++, and its underscore is part of the JSON key too:
  // KeysMatchExactly shows that a plain "switch" is ignored.
  exc.switch_ = true;
  // The smallest positive double. Narrowing it to a smaller type would give 0 and break the
  // comparison.
  exc.efdmax = 5e-324;
  exc.enabled = false;
  exc.synchronous_machine_dynamics = UriRef{"_sm"};
  expect_round_trip(exc);

  StreetDetail street;
  street.id = "_st";
  street.type_ = "Avenue";
  street.within_town_limits = true;
  expect_round_trip(street);

  DiagramObjectPoint point;
  point.id = "_p";
  point.sequence_number = -7;
  // Zero is a set value as well and must not be mixed up with an unset position.
  point.z_position = 0.0;
  expect_round_trip(point);

  DiagramObject diagram_object;
  diagram_object.id = "_do";
  diagram_object.identified_object_ = UriRef{"_x"};
  expect_round_trip(diagram_object);
}

// JSON has no number for infinity or NaN, so such a member is set before the trip and unset after
// it. That loss is why expect_round_trip cannot be used here: the two records differ.
TEST(JsonReader, NonFiniteFloatComesBackUnset) {
  ACLineSegment line;
  line.id = "_line";
  line.r = std::numeric_limits<double>::infinity();
  line.x = std::nan("");
  auto back = read_ok<ACLineSegment>(line.to_json_value());
  EXPECT_FALSE(back.r.has_value());
  EXPECT_FALSE(back.x.has_value());
}

// An empty block gives a record with nothing set, and the JSON of that record must still satisfy
// the required fields of its class. The test walks the whole registry, so it also ties the block
// constructors, the JSON constructors and the reader tables to the same names.
TEST(JsonReader, EveryClassReadsItsEmptyRecord) {
  auto blocks = registry();
  auto readers = json_registry();
  ASSERT_EQ(readers.size(), 446u);
  for (const auto& [name, ctor] : readers) {
    ElementPtr empty = blocks.at(name)(RdfBlock{});
    Json j = empty->to_json_value();
    // The reader is looked up by the element's class id, not by its name, so comparing the names
    // shows that the id leads to the right table.
    const auto& reader = json::class_reader(empty->as_any().class_id);
    EXPECT_EQ(reader.name, name);

    j["_type"] = std::string(name);
    // Passes a copy, because the constructor consumes its argument and j is compared below.
    auto result = ctor(Json(j));
    // The streamed text is evaluated on failure alone, so std::get<JsonError> is not reached when
    // an element was built.
    ASSERT_TRUE(std::holds_alternative<ElementPtr>(result)) << name << ": " << std::get<JsonError>(result).message;
    const ElementPtr& built = std::get<ElementPtr>(result);
    EXPECT_EQ(built->type_name(), name);
    // The writer does not emit "_type", so the key has to go before the two objects can be equal.
    j.erase("_type");
    EXPECT_EQ(built->to_json_value(), j) << name;
  }
}

// Every member of every class, set: each key the reader chain claims takes the
// first of a few values that its kind accepts, and the record written back is
// exactly that object. So the generated tables and the records agree.
TEST(JsonReader, EveryClassReadsEveryMember) {
  auto blocks = registry();
  auto readers = json_registry();
  // The order picks the value by kind. Texts, references and enumerations take "s"; a float takes
  // 1.5; an integer refuses both and takes 7; a boolean gets as far as true, and a list as far as
  // the array. With 7 ahead of 1.5, floats would no longer be tried with a fraction.
  const Json candidates[] = {Json("s"), Json(1.5), Json(7), Json(true), parse(R"(["s", "t"])")};
  std::size_t members = 0;
  for (const auto& [name, ctor] : readers) {
    ElementPtr empty = blocks.at(name)(RdfBlock{});
    const Json base = empty->to_json_value();
    Json full = base;
    std::set<std::string> claimed;
    // Walks from the class itself up to its root, where parent is null. Each reader lists just the
    // members its own class adds, so the whole chain is needed to reach the inherited ones.
    for (const auto* r = &json::class_reader(empty->as_any().class_id); r; r = r->parent) {
      ASSERT_EQ(r->keys.size(), r->by_key.size()) << r->name;
      for (auto key : r->keys) {
        // The insert fails if a class lower in the chain already claimed the key. Names must be
        // unique along a chain, since a JSON object has one slot for each key.
        EXPECT_TRUE(claimed.insert(std::string(key)).second) << name << " repeats " << key;
        bool accepted = false;
        for (const Json& value : candidates) {
          // One key at a time is changed on a base that is known to read, so a refusal can come
          // from this value alone.
          if (std::holds_alternative<ElementPtr>(ctor(with(base, {{std::string(key), value}})))) {
            full[std::string(key)] = value;
            accepted = true;
            break;
          }
        }
        EXPECT_TRUE(accepted) << name << "." << key;
      }
    }
    members += claimed.size();
    auto result = ctor(Json(full));
    ASSERT_TRUE(std::holds_alternative<ElementPtr>(result)) << name;
    // Reads all members together and writes them back. A key tied to the wrong member, or a member
    // left out by the writer, shows up as a difference here.
    EXPECT_EQ(std::get<ElementPtr>(result)->to_json_value(), full) << name;
  }
  // An inherited member counts again for each class that has it, so a change to a base class moves
  // the total a lot: one more member in IdentifiedObject would add 416, for the class and its 415
  // descendants.
  EXPECT_EQ(members, 6892u + 446u);  // all members of all chains, and an id each
}

// --- value descriptions ------------------------------------------------------------

TEST(JsonReader, NumberText) {
  // The text holds the shortest digits that read back to the same double. Plain notation reaches
  // down to 0.00001 and up to 1e15; 0.000001 and 1e16 switch to an exponent, which carries a sign
  // in both directions. A whole number keeps its ".0", so 1.0 cannot be taken for the integer 1 in
  // an error text.
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},           {100.0, "100.0"},       {0.5, "0.5"},
      {0.00015, "0.00015"},   {-2.5, "-2.5"},         {12.5, "12.5"},
      {123.456, "123.456"},   {0.00001, "0.00001"},   {0.000001, "1e-6"},
      {1e15, "1000000000000000.0"},                   {1e16, "1e+16"},
      {1e20, "1e+20"},        {1.5e-7, "1.5e-7"},     {1e300, "1e+300"},
      {1e-300, "1e-300"},     {0.0, "0.0"},           {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},             {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::number_text(c.value), c.text) << c.text;
}

TEST(JsonReader, DescribeValue) {
  // The words follow the stored type and not the value: Json(3.0) is a floating point `3.0`,
  // although it is whole. Arrays and objects are named by kind, without their contents.
  struct Case {
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {Json(), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json(5), "integer `5`"},
      {Json(-5), "integer `-5`"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "integer `18446744073709551615`"},
      {Json(std::numeric_limits<std::int64_t>::min()), "integer `-9223372036854775808`"},
      {Json(1.5), "floating point `1.5`"},
      {Json(3.0), "floating point `3.0`"},
      {Json("x"), "string \"x\""},
      {Json(""), "string \"\""},
      {Json("a\"b\\c"), "string \"a\\\"b\\\\c\""},
      {Json(std::string("t\tr\rn\nz\0!", 9)), "string \"t\\tr\\rn\\nz\\0!\""},
      {Json("\x01\x1f\x7f"), "string \"\\u{1}\\u{1f}\\u{7f}\""},
      {Json("caf\xc3\xa9 \xf0\x9f\x98\x80"), "string \"caf\xc3\xa9 \xf0\x9f\x98\x80\""},  // printable: unchanged
      {Json("e\xcc\x81"), "string \"e\\u{301}\""},              // combining acute accent
      {Json("\xc2\xa0|\xe2\x80\x8b|\xee\x80\x80"), "string \"\\u{a0}|\\u{200b}|\\u{e000}\""},
      {Json("\xe2\x80\xa8"), "string \"\\u{2028}\""},           // line separator
      {Json("bad\xff"), "string \"bad\\xff\""},                 // not UTF-8
      {Json::array(), "sequence"},
      {parse("[1, 2]"), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::describe(c.value), c.text) << c.text;
}

// --- the registry's routes ----------------------------------------------------------

TEST(JsonReader, WrongKindOfWholeValue) {
  struct Case {
    Json value;
    const char* found;
  };
  // Arrays and objects are left out: an object is the right kind, and what an array gives depends
  // on the class.
  const Case cases[] = {
      {Json(), "null"},
      {Json(true), "boolean `true`"},
      {Json(5), "integer `5`"},
      {Json(-5), "integer `-5`"},
      {Json(1.5), "floating point `1.5`"},
      {Json("x"), "string \"x\""},
  };
  for (const auto& c : cases) {
    // The expected part names the class being read, not the root of its chain, so the check runs
    // on a derived class, on a root class and on the root that derived classes share.
    EXPECT_EQ(error_of<ACLineSegment>(c.value), std::string("invalid type: ") + c.found + ", expected struct ACLineSegment");
    EXPECT_EQ(error_of<SvVoltage>(c.value), std::string("invalid type: ") + c.found + ", expected struct SvVoltage");
    EXPECT_EQ(error_of<IdentifiedObject>(c.value), std::string("invalid type: ") + c.found + ", expected struct IdentifiedObject");
  }
  // An array is refused only on the object route.
  EXPECT_EQ(error_of<ACLineSegment>(Json::array()), "invalid type: sequence, expected struct ACLineSegment");
  EXPECT_EQ(error_of<GovCT2>(parse(R"(["_1"])")), "invalid type: sequence, expected struct GovCT2");
  // A root class reads an array by position, so an empty one fails on its length and not on its
  // kind.
  EXPECT_EQ(error_of<IdentifiedObject>(Json::array()),
            "invalid length 0, expected struct IdentifiedObject with 6 elements");
}

// The constructor empties the value it is given, whether the read succeeds or fails. A caller that
// wants to report or retry with the JSON has to copy it first, as the tests over all classes do
// with Json(j).
TEST(JsonReader, RegistryEntriesConsumeTheirValue) {
  auto readers = json_registry();
  Json good = with(io_object(), {{"_type", "ACLineSegment"}, {"r", 2}});
  auto built = readers.at("ACLineSegment")(std::move(good));
  EXPECT_TRUE(good.is_null());
  ASSERT_TRUE(std::holds_alternative<ElementPtr>(built));
  const auto* line = std::get<ElementPtr>(built)->as<ACLineSegment>();
  ASSERT_NE(line, nullptr);
  // The integer 2 is widened to a double for a float member.
  EXPECT_EQ(line->r, 2.0);

  Json bad = without(io_object(), "id");
  auto failed = readers.at("ACLineSegment")(std::move(bad));
  EXPECT_TRUE(bad.is_null());
  EXPECT_EQ(std::get<JsonError>(failed).message, "missing field `id`");
  EXPECT_EQ(std::get<JsonError>(readers.at("ACLineSegment")(Json())).message,
            "invalid type: null, expected struct ACLineSegment");
}

// --- member kinds ------------------------------------------------------------------------

TEST(JsonReader, RefusedMemberValues) {
  struct Case {
    const char* what;
    std::string message;
  };
  // A complete base means that the one replaced member is the sole error, so the message cannot
  // come from a missing field.
  const Json io = io_object();
  // Holds the fields that Model and FullModel both require, so one base serves the two classes.
  const Json model = parse(R"({"id": "m", "dependent_on": [], "supersedes": [], "created": "", "description": "",
                               "modeling_authority_set": "", "profile": [], "scenario_time": ""})");
  // A float accepts integers but an integer refuses any float, even the whole 1.0. An integer
  // outside the signed range is the right kind with a bad value: 9223372036854775808 is one above
  // the maximum and gives "invalid value", not "invalid type". Null is refused by texts and lists,
  // while optional members take it as unset. References and enumerations report "a string",
  // because they are read from texts.
  const Case cases[] = {
      // text
      {"text int", error_of<IdentifiedObject>(with(io, {{"name", 5}}))},
      {"text null", error_of<ACLineSegment>(with(io, {{"name", nullptr}}))},
      {"id int", error_of<SvVoltage>(parse(R"({"id": 5})"))},
      // float
      {"float string", error_of<ACLineSegment>(with(io, {{"r", "5"}}))},
      {"float bool", error_of<ACLineSegment>(with(io, {{"r", true}}))},
      {"float map", error_of<ExcBBC>(with(io, {{"k", Json::object()}}))},
      {"float array", error_of<SvVoltage>(parse(R"({"id": "v", "v": [1]})"))},
      // integer
      {"int float", error_of<TapChangerTablePoint>(parse(R"({"id": "t", "step": 1.0})"))},
      {"int frac", error_of<DiagramObjectPoint>(parse(R"({"id": "p", "sequence_number": 1.5})"))},
      {"int big", error_of<TapChangerTablePoint>(parse(R"({"id": "t", "step": 9223372036854775808})"))},
      {"int max", error_of<Model>(with(model, {{"version", std::numeric_limits<std::uint64_t>::max()}}))},
      {"int bool", error_of<FullModel>(with(model, {{"version", true}}))},
      {"int string", error_of<Command>(with(io, {{"control_type", ""}, {"time_stamp", ""}, {"value", "3"}}))},
      // boolean
      {"bool int", error_of<Switch>(with(io, {{"open", 1}}))},
      {"bool zero", error_of<Breaker>(with(io, {{"open", 0}}))},
      {"bool string", error_of<ExcBBC>(with(io, {{"switch_", "true"}}))},
      {"bool float", error_of<StreetDetail>(parse(R"({"id": "s", "address_general": "", "address_general2": "",
          "address_general3": "", "building_name": "", "code": "", "floor_identification": "", "name": "",
          "number": "", "prefix": "", "suffix": "", "suite_number": "", "type_": "", "within_town_limits": 0.5})"))},
      {"bool array", error_of<Breaker>(with(io, {{"locked", Json::array()}}))},
      // reference, enumeration
      {"ref int", error_of<ACLineSegment>(with(io, {{"base_voltage", 7}}))},
      {"enum bool", error_of<Quality61850>(parse(R"({"id": "q", "source": true})"))},
      // lists
      {"list null", error_of<FullModel>(with(model, {{"dependent_on", nullptr}}))},
      {"list string", error_of<Model>(with(model, {{"supersedes", "a"}}))},
      {"list element", error_of<Model>(with(model, {{"dependent_on", parse(R"(["a", 1])")}}))},
      {"list null element", error_of<Model>(with(model, {{"dependent_on", parse("[null]")}}))},
      {"texts element", error_of<FullModel>(with(model, {{"profile", parse("[true]")}}))},
      {"texts map", error_of<FullModel>(with(model, {{"profile", Json::object()}}))},
  };
  // Paired with cases by position, so a new case needs its text at the same place in this array.
  const char* expected[] = {
      "invalid type: integer `5`, expected a string",
      "invalid type: null, expected a string",
      "invalid type: integer `5`, expected a string",
      "invalid type: string \"5\", expected f64",
      "invalid type: boolean `true`, expected f64",
      "invalid type: map, expected f64",
      "invalid type: sequence, expected f64",
      "invalid type: floating point `1.0`, expected i64",
      "invalid type: floating point `1.5`, expected i64",
      "invalid value: integer `9223372036854775808`, expected i64",
      "invalid value: integer `18446744073709551615`, expected i64",
      "invalid type: boolean `true`, expected i64",
      "invalid type: string \"3\", expected i64",
      "invalid type: integer `1`, expected a boolean",
      "invalid type: integer `0`, expected a boolean",
      "invalid type: string \"true\", expected a boolean",
      "invalid type: floating point `0.5`, expected a boolean",
      "invalid type: sequence, expected a boolean",
      "invalid type: integer `7`, expected a string",
      "invalid type: boolean `true`, expected a string",
      "invalid type: null, expected a sequence",
      "invalid type: string \"a\", expected a sequence",
      "invalid type: integer `1`, expected a string",
      "invalid type: null, expected a string",
      "invalid type: boolean `true`, expected a string",
      "invalid type: map, expected a sequence",
  };
  // Catches a missing or extra entry when compiling. Two entries in the wrong order pass this
  // check and show up in the loop below.
  static_assert(std::size(cases) == std::size(expected));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].message, expected[i]) << cases[i].what;
}

TEST(JsonReader, AcceptedMemberValues) {
  const Json io = io_object();
  // Null and an absent key end the same way: gch is given as null, g0ch is not given, and both are
  // unset. The empty equipment_container is different, as it is set to an empty reference. The
  // largest unsigned value has no exact double, and b0ch accepts it with rounding where an integer
  // member would refuse it.
  auto line = read_ok<ACLineSegment>(with(io, {{"r", 3}, {"x", -2}, {"b0ch", std::numeric_limits<std::uint64_t>::max()},
                                               {"bch", 2.5}, {"gch", nullptr}, {"base_voltage", "#_bv"},
                                               {"equipment_container", ""}}));
  EXPECT_EQ(line.r, 3.0);
  EXPECT_EQ(line.x, -2.0);
  EXPECT_EQ(line.b0ch, 18446744073709551616.0);  // the nearest double
  EXPECT_EQ(line.bch, 2.5);
  EXPECT_FALSE(line.gch.has_value());
  EXPECT_FALSE(line.g0ch.has_value());
  EXPECT_EQ(line.base_voltage, UriRef{"#_bv"});  // "#" kept
  EXPECT_EQ(line.equipment_container, UriRef{""});

  auto point = read_ok<TapChangerTablePoint>(parse(R"({"id": "t", "step": 3, "ratio": 1})"));
  EXPECT_EQ(point.step, 3);
  EXPECT_EQ(point.ratio, 1.0);
  // Both ends of the signed range are accepted exactly; the next value above the top is refused in
  // RefusedMemberValues.
  EXPECT_EQ(read_ok<TapChangerTablePoint>(parse(R"({"id": "t", "step": -9223372036854775808})")).step,
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(read_ok<TapChangerTablePoint>(parse(R"({"id": "t", "step": 9223372036854775807})")).step,
            std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(read_ok<TapChangerTablePoint>(parse(R"({"id": "t", "step": null})")).step.has_value());

  // An enumeration is not checked against a list of literals, so an unknown text is kept as it
  // stands. A false boolean is set, a null one is not.
  auto q = read_ok<Quality61850>(parse(R"({"id": "q", "source": "not a literal", "test": false, "failure": null})"));
  EXPECT_EQ(q.source, UriRef{"not a literal"});
  EXPECT_EQ(q.test, false);
  EXPECT_FALSE(q.failure.has_value());

  // An empty id satisfies the required field, lists keep their order and repeats, and the spaces
  // around a text survive.
  auto full = read_ok<FullModel>(parse(R"({"id": "", "dependent_on": ["b", "a", "b"], "supersedes": [],
      "created": " x ", "description": "", "modeling_authority_set": "", "profile": [], "scenario_time": ""})"));
  EXPECT_EQ(full.id, "");
  EXPECT_EQ(full.dependent_on, (std::vector<MridRef>{{"b"}, {"a"}, {"b"}}));
  EXPECT_TRUE(full.profile.empty());
  EXPECT_EQ(full.created, " x ");
}

// --- which error wins ----------------------------------------------------------------------------

TEST(JsonReader, ErrorPrecedence) {
  // Levels are read from the class itself up to its root, and the first error ends the read.
  // Within one level a wrong kind beats a missing field, but a missing field beats any error
  // further up. So TextDiagramObject reports its own absent text although the inherited rotation
  // is also wrong, while Switch reports a bad locked before the absent id of its root.
  struct Case {
    const char* what;
    std::string message;
    const char* expected;
  };
  // Cases built on io have every root text in place, so wrong kinds or own fields compete. Those
  // parsed from a short text leave the id out, to set a missing field against another error.
  const Json io = io_object();
  // Wrong kinds of one level are met in the key order of the JSON object, which sorts by bytes:
  // flim10 comes before flim2 because '1' is below '2', and efdmax before t1 although t1 is given
  // first. Missing fields follow the record instead: id is reported before description, which
  // would sort ahead of it.
  const Case cases[] = {
      {"empty root", error_of<IdentifiedObject>(Json::object()), "missing field `id`"},
      {"empty, no required below the root", error_of<GovCT2>(Json::object()), "missing field `id`"},
      {"own required first", error_of<TextDiagramObject>(Json::object()), "missing field `text`"},
      {"parent's required next", error_of<Command>(Json::object()), "missing field `control_type`"},
      {"required in record order", error_of<Control>(without(io, "id")), "missing field `control_type`"},
      {"model list before text", error_of<Model>(parse(R"({"id": "m"})")), "missing field `dependent_on`"},
      {"id before description", error_of<ACLineSegment>(parse(R"({"name": "n"})")), "missing field `id`"},
      {"only name absent", error_of<ExcBBC>(without(io, "name")), "missing field `name`"},
      {"root type error before missing", error_of<GovCT2>(parse(R"({"name": 5})")),
       "invalid type: integer `5`, expected a string"},
      {"description 0, no id", error_of<Switch>(parse(R"({"description": 0})")),
       "invalid type: integer `0`, expected a string"},
      {"parent level type error before root missing", error_of<GovCT2>(parse(R"({"asynchronous_machine_dynamics": 5})")),
       "invalid type: integer `5`, expected a string"},
      {"own member before inherited", error_of<Switch>(with(io, {{"base_voltage", 7}, {"open", 0}})),
       "invalid type: integer `0`, expected a boolean"},
      {"inherited when own pass", error_of<Switch>(with(io, {{"base_voltage", 7}, {"open", true}})),
       "invalid type: integer `7`, expected a string"},
      {"through a chain", error_of<Breaker>(with(io, {{"base_voltage", 7}, {"open", 0}})),
       "invalid type: integer `0`, expected a boolean"},
      {"own type error before missing id", error_of<Switch>(parse(R"({"locked": 2})")),
       "invalid type: integer `2`, expected a boolean"},
      {"own before description", error_of<GovCT2>(with(io, {{"wfspd", 1}, {"description", 5}})),
       "invalid type: integer `1`, expected a boolean"},
      {"parent level before root", error_of<GovCT2>(with(io, {{"description", true}, {"synchronous_machine_dynamics", 5}})),
       "invalid type: integer `5`, expected a string"},
      {"middle level before missing id", error_of<GovCT2>(parse(R"({"enabled": "yes"})")),
       "invalid type: string \"yes\", expected a boolean"},
      {"smaller key of one class", error_of<ExcBBC>(with(io, {{"t1", true}, {"efdmax", "x"}})),
       "invalid type: string \"x\", expected f64"},
      {"byte order, not numeric", error_of<GovCT2>(with(io, {{"flim2", "x"}, {"flim10", "y"}})),
       "invalid type: string \"y\", expected f64"},
      {"root: key order", error_of<ProprietaryParameterDynamics>(parse(R"({"id": 5, "boolean_parameter_value": 1})")),
       "invalid type: integer `1`, expected a boolean"},
      {"root: type before missing", error_of<ProprietaryParameterDynamics>(parse(R"({"parameter_number": "x"})")),
       "invalid type: string \"x\", expected i64"},
      {"own missing before parent's type", error_of<TextDiagramObject>(with(io, {{"rotation", "r"}})),
       "missing field `text`"},
      {"sister class key ignored", error_of<GovCT1>(with(io, {{"flim1", "x"}})), kOk},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected) << c.what;
}

TEST(JsonReader, KeysMatchExactly) {
  const Json io = io_object();
  // These near misses count as unknown keys and are skipped. The error is therefore the absent
  // name and not a complaint about the key that was given.
  for (const char* key : {"Name", " name", "name ", "NAME", "nam", "names", ""}) {
    EXPECT_EQ(error_of<ACLineSegment>(with(without(io, "name"), {{key, "n"}})), "missing field `name`") << key;
  }
  // The values are of the wrong kind on purpose: if "switch" reached switch_, the 5 would be
  // refused as a boolean. A successful read with the member unset proves that the key was passed
  // over.
  auto exc = read_ok<ExcBBC>(with(io, {{"switch", 5}, {"KA", "x"}, {"_type", "ExcBBC"}}));
  EXPECT_FALSE(exc.switch_.has_value());
  // With both spellings present, the exact one sets the member and the other does no harm.
  auto d = read_ok<DiagramObject>(with(io, {{"identified_object", 5}, {"identified_object_", "_x"}}));
  EXPECT_EQ(d.identified_object_, UriRef{"_x"});
  auto s = read_ok<ControlArea>(with(io, {{"type", 5}}));
  EXPECT_FALSE(s.type_.has_value());
}

// --- the array form of root classes ----------------------------------------------------------------

TEST(JsonReader, ArrayForm) {
  struct Case {
    // Elements fill the members in record order, starting with the id, and the count must match.
    // Too few gives the struct and its size, with "element" in the singular for one; too many
    // gives the "fewer elements" text. Elements are read before the count is judged: the
    // eight-element point reports its 5 and not its length.
    const char* what;
    std::string message;
    const char* expected;
  };
  const Case cases[] = {
      {"io 5", error_of<IdentifiedObject>(parse(R"(["T1", "", "", "", ""])")),
       "invalid length 5, expected struct IdentifiedObject with 6 elements"},
      {"io 7", error_of<IdentifiedObject>(parse(R"(["T1", "", "", "", "", "", ""])")),
       "invalid length 7, expected fewer elements in array"},
      {"uri empty", error_of<URI>(Json::array()), "invalid length 0, expected struct URI with 1 element"},
      {"uri 2", error_of<URI>(parse(R"(["a", "b"])")), "invalid length 2, expected fewer elements in array"},
      {"glue null", error_of<DiagramObjectGluePoint>(parse("[null]")), "invalid type: null, expected a string"},
      {"point 6", error_of<DiagramObjectPoint>(parse(R"(["p", null, null, 1, 1, 1])")),
       "invalid length 6, expected struct DiagramObjectPoint with 7 elements"},
      {"point float step", error_of<DiagramObjectPoint>(parse(R"(["p", null, null, 1.5, 1, 1, 1])")),
       "invalid type: floating point `1.5`, expected i64"},
      {"element error before length", error_of<DiagramObjectPoint>(parse(R"(["p", 5, null, 1, 1, 1, 1, 1])")),
       "invalid type: integer `5`, expected a string"},
      {"element error before short", error_of<SvShuntCompensatorSections>(parse(R"(["s", 5])")),
       "invalid type: integer `5`, expected a string"},
      {"limit kind", error_of<LimitKind>(Json::array()), "invalid length 0, expected struct LimitKind with 1 element"},
      {"curve data", error_of<CurveData>(parse(R"(["c"])")), "invalid length 1, expected struct CurveData with 5 elements"},
      {"ppd 25", error_of<ProprietaryParameterDynamics>(text_then_nulls("p1", 25)),
       "invalid length 25, expected struct ProprietaryParameterDynamics with 26 elements"},
      {"quality 12", error_of<Quality61850>(parse(R"(["q", null, null, null, null, null, null, null, null, null, null, null])")),
       "invalid length 12, expected struct Quality61850 with 13 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected) << c.what;

  // Distinct texts in the second and fourth places tie those positions to description and m_rid; a
  // swap in the order would move them to another member.
  auto io = read_ok<IdentifiedObject>(parse(R"(["T1", "d", "", "m", "", ""])"));
  EXPECT_EQ(io.id, "T1");
  EXPECT_EQ(io.description, "d");
  EXPECT_EQ(io.m_rid, "m");
  EXPECT_EQ(read_ok<URI>(parse(R"(["a"])")).id, "a");

  // A null holds the place of an unset member, because leaving it out would shift those after it.
  auto sections = read_ok<SvShuntCompensatorSections>(parse(R"(["s", null, 3])"));
  EXPECT_FALSE(sections.shunt_compensator.has_value());
  EXPECT_EQ(sections.sections, 3.0);

  auto point = read_ok<DiagramObjectPoint>(parse(R"(["p", null, null, null, null, null, null])"));
  DiagramObjectPoint only_id;
  only_id.id = "p";
  // Six nulls after the id must equal a fresh record with that id, so a null sets nothing, not
  // even a zero.
  EXPECT_EQ(point, only_id);

  Json ppd = text_then_nulls("p1", 26);
  // The array and object forms must agree: 26 elements are the id and 25 nulls, which is the same
  // record as an object with the id alone.
  EXPECT_EQ(read_ok<ProprietaryParameterDynamics>(ppd), read_ok<ProprietaryParameterDynamics>(parse(R"({"id": "p1"})")));

  // Nine places, where dependent_on is second, profile seventh and version last. The lists are
  // nested arrays, and the empty one still takes its place.
  Json model = parse(R"(["m", ["a"], [], "c", "d", "mas", ["p"], "st", 4])");
  auto m = read_ok<Model>(model);
  EXPECT_EQ(m.dependent_on, (std::vector<MridRef>{{"a"}}));
  EXPECT_EQ(m.profile, (std::vector<std::string>{"p"}));
  EXPECT_EQ(m.version, 4);
}

// --- member lists (a key can repeat) --------------------------------------------------------------------

TEST(JsonReader, DuplicateMembers) {
  // A JSON object holds a key once, so repeats can be tested just by handing a member list
  // straight to read_members. Unlike an object, the list keeps the order given here, which decides
  // the error that is met first.
  auto run = [](auto record, std::vector<std::pair<const char*, Json>> members) -> std::string {
    std::vector<json::Member> list;
    // The loop must bind by reference: each Member points at its value, so members has to hold the
    // values until read_members returns. A copy made inside the loop would leave dangling
    // pointers.
    for (auto& [key, value] : members) list.push_back(json::Member{key, &value});
    auto error = json::read_members(list, record);
    return error ? error->message : kOk;
  };
  EXPECT_EQ(run(IdentifiedObject{}, {{"id", "a"}, {"id", "b"}}), "duplicate field `id`");
  // A duplicate counts where it is met, like a wrong kind.
  EXPECT_EQ(run(Switch{}, {{"open", true}, {"open", true}, {"locked", 5}}), "duplicate field `open`");
  EXPECT_EQ(run(Switch{}, {{"locked", 5}, {"open", true}, {"open", true}}), "invalid type: integer `5`, expected a boolean");
  // A duplicate of an inherited member loses to any own error.
  EXPECT_EQ(run(Switch{}, {{"id", "a"}, {"id", "a"}, {"open", 1}}), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(run(Switch{}, {{"id", "a"}, {"id", "a"}}), "duplicate field `id`");
  // Unknown keys may repeat.
  Json io = io_object();
  std::vector<std::pair<const char*, Json>> members;
  // The key pointers refer to text inside io, which must stay alive and unchanged until run
  // returns.
  for (auto it = io.begin(); it != io.end(); ++it) members.emplace_back(it.key().c_str(), *it);
  members.emplace_back("_type", "x");
  members.emplace_back("_type", "y");
  EXPECT_EQ(run(ACLineSegment{}, members), kOk);
}
