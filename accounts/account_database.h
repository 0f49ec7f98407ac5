#pragma once

#include "account_input.h"
#include "password_hash_limits.h"
#include "password_hasher.h"

#include <QString>

#include <chrono>

struct sqlite3;

// The accounts in one SQLite file. Blocking: hashing and disk work happen in
// the calling thread, so only the store's worker thread uses it.
//
// A file that cannot be used (not a database, corrupt, unwritable folder,
// locked for longer than the busy timeout) makes every request Unavailable
// and is never deleted, truncated or recreated; the next request tries again.
class AccountDatabase
{
public:
    enum class Result { Accepted, Refused, Unavailable };

    AccountDatabase(QString path, PasswordHashLimits limits, std::chrono::milliseconds busyTimeout);
    ~AccountDatabase();
    AccountDatabase(const AccountDatabase&) = delete;
    AccountDatabase& operator=(const AccountDatabase&) = delete;

    // Opens the file on first use; true when it can be used.
    bool open();

    // Refused: the e-mail is already registered.
    Result registerAccount(const Registration& registration);
    // Refused: no such e-mail, or the wrong password.
    Result signIn(const Credentials& credentials);

private:
    bool prepareFile();
    bool prepareSchema();
    int execute(const char* sql);
    QByteArray firstValue(const char* sql);
    void close();
    void replaceHash(qint64 id, const QByteArray& oldHash, const SecretBytes& password);

    QString m_path;
    std::chrono::milliseconds m_busyTimeout;
    PasswordHasher m_hasher;
    sqlite3* m_database = nullptr;
};
