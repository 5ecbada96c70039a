#include "rxAPIPool.h"

TRXAPIPool::TLease::TLease(std::shared_ptr<TRXAPIPool> _pool, std::unique_ptr<TRXAPI> _client)
    : FPool(std::move(_pool)), FClient(std::move(_client)) {}

TRXAPIPool::TLease::~TLease() {
    if (FPool && FClient)
        FPool->giveBack(std::move(FClient));
}

TRXAPIPool::TLease TRXAPIPool::take(const std::shared_ptr<TRXAPIPool>& _pool, const std::string& _baseURL) {
    {
        std::lock_guard lock(_pool->FMutex);
        if (_pool->FBaseURL != _baseURL) {
            _pool->FIdle.clear();
            _pool->FBaseURL = _baseURL;
        }
        if (!_pool->FIdle.empty()) {
            std::unique_ptr<TRXAPI> client = std::move(_pool->FIdle.back());
            _pool->FIdle.pop_back();
            return TLease(_pool, std::move(client));
        }
    }
    return TLease(_pool, std::make_unique<TRXAPI>(_baseURL, _pool->FTransfer));
}

void TRXAPIPool::giveBack(std::unique_ptr<TRXAPI> _client) {
    std::lock_guard lock(FMutex);
    if (_client->BaseURL() == FBaseURL && FIdle.size() < kMaxIdle)
        FIdle.push_back(std::move(_client));
}
