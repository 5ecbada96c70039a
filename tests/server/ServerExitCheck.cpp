// Linked into each gtest program that runs mosspost-server: a server that ends badly fails the test
// that owned it, so a LeakSanitizer or UBSan report inside the server is not lost.
#include "ServerProcess.h"

#include <gtest/gtest.h>

namespace mosspost::test {
namespace {

const bool registered = [] {
    ServerProcess::setBadExitHandler([](const std::string& what) { ADD_FAILURE() << what; });
    return true;
}();

} // namespace
} // namespace mosspost::test
