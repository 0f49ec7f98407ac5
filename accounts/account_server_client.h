// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_service.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

namespace accounts {

// Where the account server is and whom to trust for it.
struct AccountServerAddress
{
    QUrl url; // https://host[:port], nothing after it
    // Authorities trusted for this server besides the system's own: a
    // self-hosted server's, or a test's.
    QList<QSslCertificate> extraAuthorities;

    // Reads what a player or distributor wrote: HTTPS only, a host, no user,
    // path, query or fragment. Else a sentence for the player.
    static std::variant<AccountServerAddress, QString> fromText(const QString& text);
    // Adds the certificates of a PEM file. A sentence for the player when the
    // file cannot be read or holds none.
    std::optional<QString> trustAuthoritiesIn(const QString& pemFile);
};

// The account service of an account server, over HTTPS (the API in
// docs/account-server-api.md). Certificate errors are never ignored, no
// redirect is followed, and every request gives up after `deadline`. Answers
// keep the service's contract: later, on the receiver's thread, and dropped
// once the receiver is gone. Use it from the thread that made it.
class AccountServerClient final : public AccountService
{
public:
    explicit AccountServerClient(AccountServerAddress address,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(30));
    ~AccountServerClient() override;

    AccountServerClient(const AccountServerClient&) = delete;
    AccountServerClient& operator=(const AccountServerClient&) = delete;

    void signIn(const QString& email, const QString& password, const QObject* receiver,
                Reply reply) override;
    void registerAccount(const QString& name, const QString& email, const QString& password,
                         const QObject* receiver, Reply reply) override;
    void changePassword(const QString& email, const QString& password, const QString& newPassword,
                        const QObject* receiver, Reply reply) override;
    void deleteAccount(const QString& email, const QString& password, const QObject* receiver,
                       Reply reply) override;

private:
    void post(const QString& path, const QByteArray& body, const QObject* receiver, Reply reply);

    AccountServerAddress m_address;
    std::chrono::milliseconds m_deadline;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace accounts
