// The local text file reader (UTF-16 LE/BE by byte-order mark, UTF-8 with or without one) and the records
// the file manager parses from its lines: lines, then records or EMPJSONError. Lines decoded from UTF-16
// survive being written back and read again unchanged.
#include "FuzzCheck.h"
#include "mpClient.h"
#include "mpClientConfig.h"
#include "mpDrop.h"
#include "mpExceptions.h"
#include "mpTextFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

template <class Record> void readRecord(const std::string& _line) {
    Record rec;
    try {
        rec.setFromJSONString(_line);
    } catch (const EMPJSONError&) {
    }
}

bool hasUtf16Mark(const std::string& _bytes) {
    return _bytes.size() >= 2 &&
           ((_bytes[0] == '\xFF' && _bytes[1] == '\xFE') || (_bytes[0] == '\xFE' && _bytes[1] == '\xFF'));
}

// What writeLines stores for these lines.
std::string fileOf(const std::vector<std::string>& _lines) {
    std::string text;
    for (const auto& line : _lines)
        text += line + "\r\n";
    return "\xFF\xFE" + TTextFile::utf8ToUtf16LE(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = TTextFile::decodeLines(bytes);
    for (const auto& line : lines)
        fuzzCheck(line.find_first_of("\r\n") == std::string::npos, "a line holds a line break");
    if (hasUtf16Mark(bytes))
        fuzzCheck(TTextFile::decodeLines(fileOf(lines)) == lines, "UTF-16 lines changed on the way back");
    if (!lines.empty()) {
        readRecord<TClientConfig>(lines.front());
        readRecord<TMosspostClient>(lines.front());
    }
    for (const auto& line : lines)
        readRecord<TMosspostBean>(line);
    return 0;
}
