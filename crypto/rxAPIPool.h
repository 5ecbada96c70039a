// Cipher-service clients kept between cryptors: a read of a secure drop makes a new cryptor, and without
// this every read would open new connections (over TLS, new handshakes) for each of its workers.
#pragma once

#include "rxAPI.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TRXAPIPool {
public:
    // A client taken from the pool; it goes back when the lease ends.
    class TLease {
    public:
        TLease(std::shared_ptr<TRXAPIPool> _pool, std::unique_ptr<TRXAPI> _client);
        ~TLease();
        TLease(TLease&&) noexcept = default;
        TLease& operator=(TLease&&) = delete;
        TRXAPI& operator*() const { return *FClient; }
        TRXAPI* operator->() const { return FClient.get(); }

    private:
        std::shared_ptr<TRXAPIPool> FPool;
        std::unique_ptr<TRXAPI> FClient;
    };

    // Idle clients kept at most; a batch of decryptions uses a few at once.
    static constexpr std::size_t kMaxIdle = 8;

    // The clients send through _transfer when given (sharing its connections), else each through its own.
    explicit TRXAPIPool(std::shared_ptr<TKWMultiTransfer> _transfer = nullptr)
        : FTransfer(std::move(_transfer)) {}

    // A kept client for the address, or a new one. Clients of another address are let go: the address
    // changed in the settings.
    static TLease take(const std::shared_ptr<TRXAPIPool>& _pool, const std::string& _baseURL);

private:
    void giveBack(std::unique_ptr<TRXAPI> _client);

    std::mutex FMutex;
    std::string FBaseURL;
    std::vector<std::unique_ptr<TRXAPI>> FIdle;
    const std::shared_ptr<TKWMultiTransfer> FTransfer;
};
