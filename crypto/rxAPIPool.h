// Cipher-service clients kept between cryptors: a read of a secure drop makes a new cryptor, and without
// this every read would open new connections (over TLS, new handshakes) for each of its workers.
#pragma once

#include "rxAPI.h"

#include "helpers/LeasePool.h"

#include <cstddef>
#include <memory>
#include <string>

class TKWMultiTransfer;

class TRXAPIPool : public mosspost::helpers::LeasePool<TRXAPI> {
public:
    // A client taken from the pool; it goes back when the lease ends.
    using TLease = Lease;

    // Idle clients kept at most; a batch of decryptions uses a few at once.
    static constexpr std::size_t kMaxIdle = 8;

    // The clients send through _transfer when given (sharing its connections), else each through its own.
    explicit TRXAPIPool(std::shared_ptr<TKWMultiTransfer> _transfer = nullptr)
        : LeasePool(kMaxIdle), FTransfer(std::move(_transfer)) {}

    // A kept client for the address, or a new one. Clients of another address are let go: the address
    // changed in the settings.
    static TLease take(const std::shared_ptr<TRXAPIPool>& _pool, const std::string& _baseURL);

private:
    const std::shared_ptr<TKWMultiTransfer> FTransfer;
};
