// Reads the "vector.NAME = VALUE" lines of rotorix/FORMAT.md, so the tests check what the page documents.
#pragma once

#include "RotorixEngine.h"

#include <map>
#include <string>

namespace rotorix::test {

class VectorFile {
public:
    explicit VectorFile(const std::string& path);
    const std::string& text(const std::string& name) const;
    Bytes hex(const std::string& name) const;
    // The vector key, rebuilt from the documented pattern.
    static Bytes vectorKey();

private:
    std::map<std::string, std::string> values_;
};

Bytes sha256(const Bytes& data);
std::string toHex(const Bytes& data);

} // namespace rotorix::test
