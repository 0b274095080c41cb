// Checks a JSON value against a JSON Schema, for the report's tests: the
// keywords doc/report-schema.json uses (type, enum, properties, required,
// additionalProperties: false, items, minimum, anyOf, and $ref into
// #/$defs). A keyword it does not know fails the check, so the schema
// cannot outgrow it unnoticed.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

class SchemaCheck {
 public:
  explicit SchemaCheck(const nlohmann::json& schema) : root_(schema) {}

  // Every place the value breaks the schema, as "path: what".
  std::vector<std::string> Problems(const nlohmann::json& value) {
    problems_.clear();
    Check(root_, value, "$");
    return problems_;
  }

 private:
  static bool HasType(const nlohmann::json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    return false;
  }

  bool Matches(const nlohmann::json& schema, const nlohmann::json& value) {
    const std::vector<std::string> kept = problems_;
    problems_.clear();
    Check(schema, value, "");
    const bool matched = problems_.empty();
    problems_ = kept;
    return matched;
  }

  void Check(const nlohmann::json& schema, const nlohmann::json& value, const std::string& path) {
    static const std::set<std::string> kAnnotations = {"$schema", "$id", "title", "description", "$defs"};
    for (const auto& [keyword, rule] : schema.items()) {
      if (kAnnotations.count(keyword) != 0) continue;
      if (keyword == "$ref") {
        const std::string ref = rule.get<std::string>();
        const std::string prefix = "#/$defs/";
        if (ref.rfind(prefix, 0) != 0 || !root_["$defs"].contains(ref.substr(prefix.size()))) {
          problems_.push_back(path + ": unknown $ref " + ref);
          continue;
        }
        Check(root_["$defs"][ref.substr(prefix.size())], value, path);
      } else if (keyword == "type") {
        bool any = false;
        for (const auto& type : rule.is_array() ? rule : nlohmann::json::array({rule})) any |= HasType(value, type);
        if (!any) problems_.push_back(path + ": not of type " + rule.dump());
      } else if (keyword == "enum") {
        bool any = false;
        for (const auto& allowed : rule) any |= allowed == value;
        if (!any) problems_.push_back(path + ": " + value.dump() + " is not one of " + rule.dump());
      } else if (keyword == "anyOf") {
        bool any = false;
        for (const auto& choice : rule) any |= Matches(choice, value);
        if (!any) problems_.push_back(path + ": matches no choice of anyOf");
      } else if (keyword == "minimum") {
        if (value.is_number() && value.get<double>() < rule.get<double>())
          problems_.push_back(path + ": below minimum");
      } else if (keyword == "required") {
        if (!value.is_object()) continue;
        for (const auto& name : rule) {
          if (!value.contains(name.get<std::string>())) problems_.push_back(path + ": no " + name.get<std::string>());
        }
      } else if (keyword == "properties") {
        if (!value.is_object()) continue;
        for (const auto& [name, property] : rule.items()) {
          if (value.contains(name)) Check(property, value[name], path + "." + name);
        }
      } else if (keyword == "additionalProperties") {
        if (!value.is_object() || rule != false) continue;
        for (const auto& [name, unused] : value.items()) {
          if (!schema.contains("properties") || !schema["properties"].contains(name)) {
            problems_.push_back(path + ": unexpected " + name);
          }
        }
      } else if (keyword == "items") {
        if (!value.is_array()) continue;
        for (std::size_t i = 0; i < value.size(); ++i) Check(rule, value[i], path + "[" + std::to_string(i) + "]");
      } else {
        problems_.push_back(path + ": the check does not know the keyword " + keyword);
      }
    }
  }

  nlohmann::json root_;
  std::vector<std::string> problems_;
};

}  // namespace testing_support
