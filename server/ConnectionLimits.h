// Counts open connections, in all and per client address, against their caps.
#pragma once

#include "AddressTally.h"

#include <cstddef>
#include <string>

namespace mosspost::server {

class ConnectionLimits {
public:
    enum class Verdict { Admitted, TooManyFromAddress, TooMany };

    // Holds one admitted connection's place until destroyed.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(ConnectionLimits* limits, std::string address)
            : limits_(limits), address_(std::move(address)) {}
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();

    private:
        ConnectionLimits* limits_ = nullptr; // not owned; outlives every ticket
        std::string address_;
    };

    // perAddress 0 means no cap per address.
    ConnectionLimits(std::size_t total, std::size_t perAddress) : tally_(total, perAddress) {}

    // On Admitted, ticket holds the place.
    Verdict admit(const std::string& address, Ticket& ticket);
    std::size_t open() const;

private:
    void release(const std::string& address);

    AddressTally tally_;
};

} // namespace mosspost::server
