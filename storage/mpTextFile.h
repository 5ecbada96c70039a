// Line-oriented text files as the client stores them: UTF-16 LE with a byte-order mark and CR LF.
#pragma once

#include <string>
#include <vector>

class TTextFile {
public:
    // Reads a text file into UTF-8 lines; the byte-order mark decides the encoding
    // (UTF-16 LE/BE, UTF-8, else UTF-8 without a mark). Raises EMPFileError when it cannot be read.
    static std::vector<std::string> readLines(const std::string& _fileName);
    // The same decoding for the bytes of a file already read.
    static std::vector<std::string> decodeLines(const std::string& _bytes);

    // Writes UTF-8 lines as UTF-16 LE with BOM, each line followed by CR LF.
    // The file is replaced atomically: written to a temporary file beside it, flushed to disk,
    // then renamed over the old one, so a failed save leaves the old file as it was.
    static void writeLines(const std::string& _fileName, const std::vector<std::string>& _lines);

    // Same atomic replacement for raw bytes.
    static void writeAtomic(const std::string& _fileName, const std::string& _bytes);

    static std::string utf8ToUtf16LE(const std::string& _utf8);
    static std::string utf16ToUtf8(const std::string& _bytes, bool _bigEndian);

    // Splits text into lines at CR LF, LF or CR; a final line break does not start a new line.
    static std::vector<std::string> splitLines(const std::string& _text);
};
