#include "rxJavaDummy.h"

std::string TrxJava::extractKey(const std::string&, const std::string&) {
    return {};
}

std::string TrxJava::generateKey(const std::string&, std::int32_t, std::int32_t) {
    return {};
}

IStringPtr TrxJava::encrypt(const std::string&, const std::string&, const IStringPtr&) {
    return TBase64String::create("", false);
}

IStringPtr TrxJava::decrypt(const std::string&, const std::string&, const IStringPtr&) {
    return TBase64String::create("", false);
}
