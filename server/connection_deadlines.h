// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <chrono>

namespace server {

// How long a connection may take over each step before it is closed, so
// that slow and idle clients cannot hold their places for ever.
struct ConnectionDeadlines
{
    // A client's TLS starts with its first byte, the moment it has connected;
    // one that sends nothing holds its place for this long only.
    std::chrono::milliseconds firstByte{5'000};
    // From the connection's start to the handshake's end.
    std::chrono::milliseconds handshake{10'000};
    std::chrono::milliseconds header{10'000};
    std::chrono::milliseconds body{10'000};
    std::chrono::milliseconds write{10'000};
    std::chrono::milliseconds idle{30'000};
    // How long what a client still sends after its last answer is read and
    // dropped, so that closing does not reset the connection under the
    // answer before the client has read it.
    std::chrono::milliseconds linger{2'000};
    // How long the requests under way when the server stops may take to be
    // answered; the server then ends without what is left.
    std::chrono::milliseconds stop{10'000};

    // Every deadline times `factor` (at least a millisecond), their order
    // kept: for tests that wait them out.
    ConnectionDeadlines scaledBy(double factor) const
    {
        const auto scale = [factor](std::chrono::milliseconds time) {
            return std::max(std::chrono::milliseconds(1),
                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::duration<double, std::milli>(time) * factor));
        };
        return {scale(firstByte), scale(handshake), scale(header), scale(body),
                scale(write),     scale(idle),      scale(linger), scale(stop)};
    }
};

} // namespace server
