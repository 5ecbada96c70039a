// The /rxAPI routes on an httplib server, for tests and benchmarks that need the cipher service in-process.
#pragma once

#include <httplib.h>

#include <string>

namespace rotorix::test {

void mountRxApi(httplib::Server& server, const std::string& prefix = "/rxAPI");

} // namespace rotorix::test
