/*
 * Leases a kept client whose base URL matches, else builds a new one over the pool's transfer.
 */
#include "rxAPIPool.h"

TRXAPIPool::TLease TRXAPIPool::take(const std::shared_ptr<TRXAPIPool>& _pool, const std::string& _baseURL) {
    return LeasePool::take(
        _pool, [&](const TRXAPI& _client) { return _client.BaseURL() == _baseURL; },
        [&] { return std::make_unique<TRXAPI>(_baseURL, _pool->FTransfer); });
}
