// SPDX-License-Identifier: MIT

#pragma once

#include "server/postgres_connection.h"

#include <QString>

#include <optional>

namespace server {

// The tables of the accounts in PostgreSQL, made and upgraded by the server
// itself in numbered steps. Every instance runs this as it starts, under an
// advisory lock, so of several starting at once one makes each step and the
// others wait for it and then find it made.
namespace PostgresSchema {

// The steps this version knows.
int latestStep();

// Brings the database up to latestStep(). The problem when it cannot, or
// when a newer version has gone further than this one knows.
std::optional<QString> upgrade(PostgresConnection& connection);

// The keys of the server's advisory locks. The one an instance holds while
// it upgrades the tables:
constexpr int upgradeLock = 0x51425354; // "QBST"
// The one for a sign-up's look keys: of two sign-ups that look alike, on any
// instance, the second waits for the first.
constexpr int lookKeyLock = 0x51424c4b; // "QBLK"

} // namespace PostgresSchema

} // namespace server
