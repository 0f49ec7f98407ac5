// SPDX-License-Identifier: MIT

// The account server's client is a module the game loads only when a server
// is asked for: a start without one maps neither it nor Qt Network, and a
// module that is missing or broken is a sentence for the player.

#include "accounts/account_service.h"
#include "app/account_access.h"
#include "app/account_server_module.h"
#include "app/command_line.h"
#include "app/my_app.h"
#include "toolkit/app_root.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Whether a library whose file name holds `name` is mapped into this process.
bool isLoaded(const QString& name)
{
#if defined(Q_OS_LINUX)
    // The file lists every mapped library with its full path, so part of a name is enough:
    // "libQt6Network" also finds "libQt6Network.so.6". An unreadable file ends the process,
    // because an answer of false would let the test for "not loaded" pass.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return QString::fromLocal8Bit(maps.readAll()).contains(name);
#elif defined(Q_OS_WIN)
    // Looks only among modules already loaded and does not load one itself, so asking leaves the
    // result unchanged. It wants the file's name, hence the added ".dll".
    return GetModuleHandleW(reinterpret_cast<const wchar_t*>(
               QString(name + QStringLiteral(".dll")).utf16())) != nullptr;
#else
    Q_UNUSED(name);
    QSKIP("Only Linux and Windows tell which libraries are loaded");
    return false;
#endif
}

// The name differs by more than its ending: on Windows the file has no "lib" in front.
QString networkLibrary()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Qt6Network");
#else
    return QStringLiteral("libQt6Network");
#endif
}

// Kept without an extension, so it serves the search among loaded libraries, the file pattern for
// the broken module and the text of the expected sentence.
const QString moduleName = QStringLiteral("quillabee-account-server-client");
const QStringList builtModule = {QStringLiteral(QUILLABEE_MODULE_DIR)};

} // namespace

// Qt Test runs the slots in the order of their declaration, and the first test depends on that:
// the ones after it load the module into this same process.
class TestAccountServerModule : public QObject
{
    Q_OBJECT

private slots:
    // Sends the standard paths to Qt's test locations, so the store opened below is not that of a
    // player on this machine.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // First: once loaded, a module stays for the rest of the process.
    void startWithoutServer_loadsNoNetwork()
    {
        // If the test were linked to Qt Network, the library would be loaded from the start and
        // the checks at the end could say nothing about the game.
        QVERIFY2(!isLoaded(networkLibrary()), "linked into the test itself");
        // A writable array, because argv holds pointers to non-const char; the null after it ends
        // the list as in a real main().
        char program[] = "quillabee";
        char* argv[] = {program, nullptr};
        // An empty optional carries no exit code, so the start goes on to the window.
        QCOMPARE(handleCommandLine(1, argv, QStringLiteral("quillabee-module-test")),
                 std::optional<int>());
        const auto window = toolkit::AppWindow::create(MyApp().build());
        window->show();
        // Waiting until the window is on screen brings in whatever libraries showing it needs,
        // before the list is looked at.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The embedded store's first answer, as the first login would have.
        bool answered = false;
        QObject receiver;
        accountService().signIn(QStringLiteral("nobody@example.org"), QStringLiteral("a-password"),
                                &receiver,
                                [&](const accounts::AccountAnswer&) { answered = true; });
        // The wait runs the event loop until the callback has come. Whether the sign-in was
        // accepted does not matter, only that the store was really used.
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 60'000));

        QVERIFY(!isLoaded(moduleName));
        QVERIFY(!isLoaded(networkLibrary()));
    }

    // What the test above looks for is what an account server loads.
    void makeClient_loadsTheModuleAndNetwork()
    {
        // Nothing has to listen on port 1: the test asks for the client object and sends no
        // request through it.
        auto client =
            AccountServerModule::makeClient(QStringLiteral("https://127.0.0.1:1"), {}, builtModule);
        // The result is either a sentence about the problem or the client. Failing with the
        // sentence here also keeps std::get below from throwing.
        if (const auto* problem = std::get_if<QString>(&client))
            QFAIL(qPrintable(*problem));
        QVERIFY(std::get<std::unique_ptr<accounts::AccountService>>(client));
        QVERIFY(isLoaded(moduleName));
        QVERIFY(isLoaded(networkLibrary()));
    }

    void makeClient_refusals_data()
    {
        QTest::addColumn<QString>("module"); // "built", "none" or "broken"
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("authorities");
        QTest::addColumn<QString>("error"); // a part of the sentence

        QTest::newRow("no module") << "none"
                                   << "https://127.0.0.1:1"
                                   << ""
                                   << "cannot use an account server: its part " + moduleName;
        // Only the beginning is compared, as the sentence has to fit whatever the platform's
        // loader says about such a file.
        QTest::newRow("a module that does not load") << "broken"
                                                     << "https://127.0.0.1:1"
                                                     << ""
                                                     << "cannot use an account server: ";
        QTest::newRow("not https") << "built"
                                   << "http://accounts.example.org"
                                   << ""
                                   << "must be reached with https://";
        QTest::newRow("an authority that cannot be read") << "built"
                                                          << "https://accounts.example.org"
                                                          << "/no/such/ca.pem"
                                                          << "cannot be read";
    }

    void makeClient_refusals()
    {
        QFETCH(QString, module);
        QFETCH(QString, url);
        QFETCH(QString, authorities);
        QFETCH(QString, error);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QStringList folders = builtModule;
        // For "none" and "broken" the new temporary folder is the only place to search, so the
        // real module cannot be found by chance.
        if (module != QLatin1String("built"))
            folders = {folder.path()};
        if (module == QLatin1String("broken")) {
            // The fake has to bear the real module's file name, whose extension depends on the
            // platform, so it is looked up in the build folder. With no match value(0) gives an
            // empty string, which the next check catches.
            const QString fileName = QFileInfo(QDir(builtModule.first())
                                                   .entryList({moduleName + QLatin1String(".*")})
                                                   .value(0))
                                         .fileName();
            QVERIFY(!fileName.isEmpty());
            // Destroyed at the end of this block, which writes its text out and closes it before
            // makeClient() looks into the folder.
            QFile fake(folder.filePath(fileName));
            QVERIFY(fake.open(QIODevice::WriteOnly));
            fake.write("not a library");
        }
        auto client = AccountServerModule::makeClient(url, authorities, folders);
        // Null when a client was made, which is a failure in all of these rows.
        const auto* problem = std::get_if<QString>(&client);
        QVERIFY2(problem, "a client was made");
        QVERIFY2(problem->contains(error), qPrintable(*problem));
    }
};

QTEST_MAIN(TestAccountServerModule)
#include "tst_account_server_module.moc"
