// SPDX-License-Identifier: MIT

#include "server/mail_credentials.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

// Far more than a user name and a password take.
constexpr qsizetype mostBytes = 4096;

// Takes the reason from errno, so it must be called before anything else can overwrite that.
QString systemError(const QString& path)
{
    return QStringLiteral("the mail credentials %1 cannot be read: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

MailCredentials::~MailCredentials()
{
    if (!m_password.empty())
        sodium_memzero(m_password.data(), m_password.size());
}

std::optional<QString> MailCredentials::load(const QString& path)
{
    // O_CLOEXEC keeps the descriptor out of a program started by exec, and O_NOCTTY keeps a
    // terminal named by mistake from becoming the controlling one.
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return systemError(path);
    struct stat status
    {};
    // A directory also opens with O_RDONLY; it is turned away here and not at the first read.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return QStringLiteral("the mail credentials %1 are not a file").arg(path);
    }
    // Looked at on the file as opened, so that it cannot be swapped between.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(file);
        // The mask leaves the permission bits, shown as four octal digits: a file of mode 640
        // gives "0640".
        return QStringLiteral("the mail credentials %1 may be read by others (mode %2): "
                              "chmod 600 it")
            .arg(path)
            .arg(status.st_mode & 07777, 4, 8, QChar(u'0'));
    }
    // One byte more than is allowed, so that a file too long shows itself: 4096 bytes pass the
    // check below, 4097 do not, and no more than that is read.
    QByteArray bytes(mostBytes + 1, '\0');
    qsizetype read = 0;
    // One read() may return fewer bytes than asked for, so this goes on until the end of the file
    // or a full buffer.
    while (read < bytes.size()) {
        const ssize_t got = ::read(file, bytes.data() + read, size_t(bytes.size() - read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Before close() can change errno.
            const QString problem = systemError(path);
            ::close(file);
            sodium_memzero(bytes.data(), size_t(bytes.size()));
            return problem;
        }
        if (got == 0)
            break;
        read += got;
    }
    ::close(file);
    bytes.truncate(read);
    QByteArray user;
    QByteArray password;
    // Every copy, so that the password stays in this object's memory alone.
    const auto wipe = [&bytes, &user, &password] {
        for (QByteArray* copy : {&bytes, &user, &password}) {
            if (!copy->isEmpty())
                sodium_memzero(copy->data(), size_t(copy->size()));
        }
    };
    if (read > mostBytes) {
        wipe();
        return QStringLiteral("the mail credentials %1 are longer than a user name and a "
                              "password")
            .arg(path);
    }
    // One line end at the end of the file is dropped. A second one stays: "u\np\n\n" leaves the
    // password as "p\n", which is refused below.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    const qsizetype newline = bytes.indexOf('\n');
    // Built from pointer and length to have memory of its own. If it shared that of bytes, data()
    // in wipe would first detach and clear a fresh copy.
    user = newline < 0 ? QByteArray(bytes.constData(), bytes.size()) : bytes.left(newline);
    if (user.endsWith('\r'))
        user.chop(1);
    if (newline >= 0)
        password = bytes.mid(newline + 1);
    // A file of one line leaves the password empty and fails here. The user name needs no test for
    // '\n', as it was cut at the first one.
    const bool oneLineEach = !user.isEmpty() && !password.isEmpty() && !password.contains('\n') &&
                             !password.contains('\r') && !user.contains('\0') &&
                             !password.contains('\0');
    if (!oneLineEach) {
        wipe();
        return QStringLiteral("the mail credentials %1 must hold the user name on the first "
                              "line and the password on the second, and nothing else")
            .arg(path);
    }
    // Set only once every check has passed, so a failed load leaves both members as they were.
    m_user.assign(user.constData(), size_t(user.size()));
    m_password.assign(password.constData(), size_t(password.size()));
    wipe();
    return std::nullopt;
}

} // namespace server
