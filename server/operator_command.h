// SPDX-License-Identifier: MIT

#pragma once

#include "server/account_records.h"
#include "server/server_options.h"

#include <QString>

#include <memory>

namespace server {

class ResetMailer;

// One of the operator's commands, run beside a running server on the same
// store: what it did is one line on standard output, why it could not, one
// line on standard error, and run() returns the exit status.
class OperatorCommand
{
public:
    // `mailer` only for SendPasswordReset.
    OperatorCommand(const ServerOptions& options, ResetMailer* mailer);

    int run();

private:
    bool openRecords();
    int countAccounts();
    int deleteAccount();
    int sendPasswordReset();
    int setPassword();
    int backupAccounts();
    // Refused messages and Unavailable ones, as the exit status.
    int fail(const QString& message);
    int unavailable();
    // The command's address as the store matches it, into m_emailKey.
    bool checkAddress();

    const ServerOptions& m_options;
    ResetMailer* m_mailer;
    std::unique_ptr<AccountRecords> m_records;
    QByteArray m_emailKey;
};

} // namespace server
