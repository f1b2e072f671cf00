#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The small JSON needed for control requests (in) and the request log (out).
struct TJson {
  enum EKind { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };
  EKind Kind = jkNull;
  bool Bool = false;
  double Number = 0;
  std::string Text;
  std::vector<TJson> Items;
  std::map<std::string, TJson> Fields;

  bool Has(const std::string& name) const { return Fields.count(name) > 0; }
  const TJson* Field(const std::string& name) const;
  std::optional<std::string> String(const std::string& name) const;
  std::optional<int64_t> Int(const std::string& name) const;
  std::optional<double> Double(const std::string& name) const;
};

// Parses a whole document; nullopt on any syntax error.
std::optional<TJson> ParseJson(const std::string& text);

// Quoted JSON string. Bytes that are not valid UTF-8 are written as \u00XX
// (the byte read as Latin-1) so a log line always stays valid JSON.
std::string JsonQuote(const std::string& bytes);

// Builds one JSON object field by field, in insertion order.
class TJsonObject {
 public:
  TJsonObject& Raw(const std::string& name, const std::string& json);
  TJsonObject& Str(const std::string& name, const std::string& value) { return Raw(name, JsonQuote(value)); }
  TJsonObject& Int(const std::string& name, int64_t value) { return Raw(name, std::to_string(value)); }
  TJsonObject& Bool(const std::string& name, bool value) { return Raw(name, value ? "true" : "false"); }
  std::string Text() const { return "{" + FBody + "}"; }

 private:
  std::string FBody;
};
