// The two exact JSON writers of the system and the case-insensitive record reader.
// nlohmann-json parses; no library writes these two forms, so the writers are ours.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Writes one compact JSON object member by member, in the order the caller adds them.
class TJSONWriter {
public:
    enum class Form {
        Record, // pure ASCII, "\/", upper-case \uXXXX per UTF-16 code unit
        Body    // RFC 8259 escapes only, UTF-8 kept
    };

    explicit TJSONWriter(Form form) : fForm(form) {}

    TJSONWriter& add(std::string_view name, std::string_view value);
    TJSONWriter& add(std::string_view name, std::int64_t value);
    TJSONWriter& addRaw(std::string_view name, std::string_view json); // already written JSON
    TJSONWriter& addNull(std::string_view name);
    std::string str() const { return fOut + "}"; }

    // A JSON string literal (with quotes) in the given form.
    static std::string quote(std::string_view text, Form form);

private:
    void key(std::string_view name);

    Form fForm;
    std::string fOut = "{";
};

// Reads members of a parsed JSON object whatever the letter case of their names.
// Missing members (and null) leave the target unchanged.
class TJSONReader {
public:
    // Our records nest two levels, replies four. Deeper trees are refused because writing one back
    // (dump) recurses once per level and a hostile text could exhaust the stack.
    static constexpr int kMaxDepth = 64;

    explicit TJSONReader(const nlohmann::json& obj) : fObj(obj) {}

    // Parses any JSON text: a discarded value when it is not JSON, EMPJSONError when nested too deeply.
    static nlohmann::json parse(const std::string& text);
    // Parses text that must hold a JSON object; raises EMPJSONError otherwise.
    static nlohmann::json parseObject(const std::string& text);

    const nlohmann::json* find(std::string_view name) const;
    void read(std::string_view name, std::string& target) const;
    void read(std::string_view name, std::int32_t& target) const;

private:
    const nlohmann::json& fObj;
};

// A JSON value written back as text: strings become their content, numbers their decimal form.
std::string jsonScalarText(const nlohmann::json& v);
// An integer value within the signed 32-bit range; none for anything else.
std::optional<std::int32_t> jsonInt32(const nlohmann::json& v);
