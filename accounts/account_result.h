// SPDX-License-Identifier: MIT

#pragma once

namespace accounts {

// What a request to the accounts came to, in the game's store and the
// server's records alike.
enum class AccountResult {
    Accepted,
    // Refused by the rules: the address is taken, the credentials sign in to
    // no account, the link is invalid, and so on.
    Refused,
    // A sign-up refused because an account's address looks like the one
    // given (AccountInput::lookKeys), which the player is told apart from a
    // taken address.
    RefusedAsLookalike,
    // The store or database cannot be used now; its problem() tells why.
    Unavailable,
};

} // namespace accounts
