// SPDX-License-Identifier: MIT

#include "app/account_server_module.h"

#include "accounts/account_server_client_module.h"
#include "accounts/account_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

QString moduleFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("quillabee-account-server-client.dll");
#else
    return QStringLiteral("quillabee-account-server-client.so");
#endif
}

QString cannotUse(QString why)
{
    if (!why.endsWith(QLatin1Char('.')))
        why += QLatin1Char('.');
    return QStringLiteral("The game cannot use an account server: %1").arg(why);
}

} // namespace

QStringList AccountServerModule::installedFolders()
{
    const QString program = QCoreApplication::applicationDirPath();
    return {program, QDir::cleanPath(program + QStringLiteral("/../lib/games/quillabee"))};
}

std::variant<std::unique_ptr<accounts::AccountService>, QString>
AccountServerModule::makeClient(const QString& url, const QString& authorityFile,
                                const QStringList& folders)
{
    QString path;
    for (const QString& folder : folders) {
        // An absolute path, so that the loader looks nowhere else.
        const QFileInfo candidate(folder + QLatin1Char('/') + moduleFileName());
        if (candidate.isFile() && candidate.isAbsolute()) {
            path = candidate.absoluteFilePath();
            break;
        }
    }
    if (path.isEmpty()) {
        return cannotUse(QStringLiteral("its part %1 is not installed (looked in %2)")
                             .arg(moduleFileName(), folders.join(QStringLiteral(", "))));
    }
    // Never unloaded: the client it makes runs its code until the end.
    QLibrary module(path);
    if (!module.load())
        return cannotUse(module.errorString());
    const auto make =
        reinterpret_cast<MakeAccountServerClient>(module.resolve(makeAccountServerClientSymbol));
    if (!make)
        return cannotUse(module.errorString());
    QString error;
    std::unique_ptr<accounts::AccountService> client(make(url, authorityFile, error));
    if (!client)
        return error;
    return client;
}
