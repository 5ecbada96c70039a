// One real server process over a fresh store, for each test and each store kind.
#pragma once

#include "ApiClient.h"
#include "ServerProcess.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mosspost::test {

class ServiceFixture : public ::testing::TestWithParam<TestStore::Kind> {
protected:
    void SetUp() override;

    void startServer(const std::vector<std::string>& extra = {});
    // SIGTERM, expect a clean exit, start again on the same store.
    void restartServer(const std::vector<std::string>& extra = {});

    // Runs a statement on the store directly; `:p` is bound to param.
    void exec(const std::string& statement, const std::string& param);
    long long count(const std::string& statement, const std::string& param);
    std::string text(const std::string& statement, const std::string& param);

    ApiClient& api() { return *api_; }
    ServerProcess& server() { return *server_; }

    std::unique_ptr<TestStore> store_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<ApiClient> api_;
};

std::string storeName(const ::testing::TestParamInfo<TestStore::Kind>& info);

} // namespace mosspost::test
