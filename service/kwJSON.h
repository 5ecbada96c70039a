// The two exact JSON writers of the system and the case-insensitive record reader.
// simdjson parses: every reply, file line and pasted text is read through it, and it is several times
// faster than building a tree of nodes. No library writes our two forms, so the writers are ours.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One value inside a TJSONDocument: a small handle, valid while its document lives.
class TJSONValue {
public:
    explicit TJSONValue(simdjson::dom::element e) : fElement(e) {}

    bool isNull() const { return fElement.is_null(); }
    bool isObject() const { return fElement.is_object(); }
    bool isArray() const { return fElement.is_array(); }
    bool isString() const { return fElement.is_string(); }
    bool isNumber() const { return fElement.is_number(); }
    bool isPrimitive() const { return !isObject() && !isArray(); }

    // The member of that exact name; the last one when a name repeats, as most JSON readers do.
    std::optional<TJSONValue> member(std::string_view name) const;
    // The elements of an array, in order; none for anything else.
    std::vector<TJSONValue> items() const;
    // Appends the members of an object with their names, in order; none for anything else.
    void appendMembers(std::vector<std::pair<std::string_view, TJSONValue>>& out) const;
    // The text of a string value.
    std::string_view text() const;
    // The value as compact JSON.
    std::string dump() const;

    // Strings become their content, numbers their decimal form, anything else its JSON.
    std::string scalarText() const;
    // An integer within the signed 32-bit range; none for anything else.
    std::optional<std::int32_t> int32() const;

private:
    simdjson::dom::element fElement;
};

// A parsed JSON text. Its values are views into it, so it is kept while they are read.
class TJSONDocument {
public:
    // Our records nest two levels, replies four. Deeper trees are refused: nothing we read needs them and
    // a hostile text could make anything that walks the tree recursively exhaust the stack.
    static constexpr int kMaxDepth = 64;

    // Parses any JSON text; EMPJSONTooDeep when it nests too deeply, EMPJSONError when it is not JSON.
    static TJSONDocument parse(std::string_view text);
    // Parses text that must hold a JSON object; EMPJSONError otherwise.
    static TJSONDocument parseObject(std::string_view text);

    TJSONValue root() const { return TJSONValue(fRoot); }

    ~TJSONDocument();
    TJSONDocument(TJSONDocument&&) noexcept = default;
    TJSONDocument& operator=(TJSONDocument&&) noexcept = default;

private:
    TJSONDocument() = default;

    // On the heap, so that values keep pointing at the same document when this one is moved.
    std::unique_ptr<simdjson::dom::parser> fParser;
    simdjson::dom::element fRoot;
};

// Reads members of a parsed JSON object whatever the letter case of their names; the last one when a
// name repeats. Missing members (and null) leave the target unchanged.
class TJSONReader {
public:
    // The object's members are listed once: a record reads all of them, and walking the document for
    // each would cost a pass per member.
    explicit TJSONReader(TJSONValue obj) { reset(obj); }
    TJSONReader() = default;

    // Reads another object: a list of records is read with one reader and one member list.
    void reset(TJSONValue obj) {
        fMembers.clear();
        obj.appendMembers(fMembers);
    }

    std::optional<TJSONValue> find(std::string_view name) const;
    void read(std::string_view name, std::string& target) const;
    void read(std::string_view name, std::int32_t& target) const;

private:
    std::vector<std::pair<std::string_view, TJSONValue>> fMembers;
};
