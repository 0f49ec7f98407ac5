// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <optional>
#include <string>

namespace server {

// The mail relay's user name and password, read from a file that only its
// owner may read: never from the command line, where ps and a shell's
// history show them to others. Empty when the relay takes mail without.
class MailCredentials
{
public:
    MailCredentials() = default;
    ~MailCredentials();
    MailCredentials(const MailCredentials&) = delete;
    MailCredentials& operator=(const MailCredentials&) = delete;

    // The user name on the first line, the password on the second, and
    // nothing after. The problem when the file cannot be read, has another
    // form, or group or others may read it.
    std::optional<QString> load(const QString& path);

    bool isEmpty() const { return m_user.empty(); }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }

private:
    std::string m_user;
    std::string m_password;
};

} // namespace server
