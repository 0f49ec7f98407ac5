// SPDX-License-Identifier: MIT

#pragma once

#include "server/postgres_connection.h"

#include <QString>

namespace server {

// Copies every account of an embedded store's file or backup into the
// PostgreSQL database, hashes as they are and accounts set aside included,
// in one transaction: all of them or, on a failure, none. An account whose
// e-mail key the database has already is skipped, so a second import of one
// file adds nothing; one with another password hash there is reported, since
// that address now belongs to another account.
namespace PostgresImport {

struct Report
{
    bool succeeded = false;
    // What was copied and what skipped, or why nothing was.
    QString message;
};

Report importFile(PostgresConnection& connection, const QString& source);

} // namespace PostgresImport

} // namespace server
