/*
 * Gives every bridge operation an empty answer: keys as empty strings and payloads as empty Base64
 * strings.
 */
#include "rxJavaDummy.h"

// The arguments are left unnamed because none of them is read.
std::string TrxJava::extractKey(const std::string&, const std::string&, TrxSecrets) {
    return {};
}

std::string TrxJava::generateKey(const std::string&, std::int32_t, std::int32_t, TrxSecrets) {
    return {};
}

IStringPtr TrxJava::encrypt(const std::string&, const std::string&, const IStringPtr&, TrxSecrets) {
    return TBase64String::create("", false);
}

IStringPtr TrxJava::decrypt(const std::string&, const std::string&, const IStringPtr&, TrxSecrets) {
    return TBase64String::create("", false);
}
