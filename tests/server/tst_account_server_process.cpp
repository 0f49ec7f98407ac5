// SPDX-License-Identifier: MIT

#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <memory>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {

const QString password = QStringLiteral("correct horse");

QByteArray signUp(const QString& email)
{
    return HttpsClient::signUpRequest(email, password);
}

QByteArray signIn(const QString& email)
{
    return HttpsClient::signInRequest(email, password);
}

// Waits for a process that is not this one's child to be gone.
bool waitUntilGone(qint64 pid, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray fields = status.readAll();
        // A zombie waits only to be reaped by whoever adopted it.
        if (fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z")
            return true;
        QTest::qWait(20);
    }
    return false;
}

// What the server wrote on stderr until it listens, or until it ended.
QByteArray errorUntilListening(QProcess& server)
{
    QByteArray error;
    QElapsedTimer timer;
    timer.start();
    while (!error.contains("\nhashing: ") && !error.startsWith("hashing: ") &&
           server.state() != QProcess::NotRunning && timer.elapsed() < 60'000) {
        server.waitForReadyRead(100);
        error += server.readAllStandardError();
    }
    server.waitForFinished(0);
    return error + server.readAllStandardError();
}

// The user the tests run the server as when they must not be root, as root
// ignores the modes that say a file may not be written.
constexpr uid_t nobody = 65534;

bool isRoot()
{
    return ::geteuid() == 0;
}

bool openssl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A new key, and a certificate for it from the fixture's own authority (the
// one its clients trust), as a renewal would bring.
bool makeRenewedPair(const QString& folder, const QString& certificate, const QString& key)
{
    const QString request = folder + QStringLiteral("/renewal.csr");
    const QString extensions = folder + QStringLiteral("/renewal.ext");
    QFile file(extensions);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
               "extendedKeyUsage=serverAuth\n");
    file.close();
    return openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), key,
                    QStringLiteral("-out"), request}) &&
           openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                    QStringLiteral("-CA"), folder + QStringLiteral("/ca.pem"),
                    QStringLiteral("-CAkey"), folder + QStringLiteral("/ca-key.pem"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                    QStringLiteral("30"), QStringLiteral("-extfile"), extensions,
                    QStringLiteral("-out"), certificate});
}

// Moved over the served file at once, as a renewal tool does.
bool replace(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Waits until the server's log holds `line` at least `count` times.
bool waitForLog(const AccountServerFixture& server, const QByteArray& line, int count = 1)
{
    QElapsedTimer timer;
    timer.start();
    while (server.log().count(line) < count) {
        if (timer.elapsed() > 30'000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The certificate a new connection is shown; null when none is made.
QSslCertificate servedCertificate(const AccountServerFixture& server)
{
    HttpsClient client(server.authority());
    if (!client.connectTo(server.port()))
        return QSslCertificate();
    return client.peerCertificate();
}

bool answersHealth(HttpsClient& client)
{
    const auto reply = client.exchange(HttpsClient::request("GET", "/v1/health"));
    return reply && reply->status == 200;
}

// A thread as the kernel shows it in /proc.
struct ThreadState
{
    QByteArray name;
    int nice = 0;
    int policy = -1;
};

// Each thread of a process, by its id.
QMap<qint64, ThreadState> threadsOf(qint64 pid)
{
    QMap<qint64, ThreadState> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& id : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + id + QStringLiteral("/comm"));
        QFile stat(tasks + QLatin1Char('/') + id + QStringLiteral("/stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        // After the name in brackets, from the third field on: the nice
        // value is the 19th, the scheduling policy the 41st.
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        threads.insert(id.toLongLong(), {comm.readAll().trimmed(), after.value(19 - 3).toInt(),
                                         after.value(41 - 3).toInt()});
    }
    return threads;
}

} // namespace

// The server as a program: what it refuses to start with, and how it stops.
class AccountServerProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesToStart_data();
    void refusesToStart();
    void helpAndVersion_data();
    void helpAndVersion();
    void stopsOnSignalAfterAnswering_data();
    void stopsOnSignalAfterAnswering();
    void stopEndsWithoutWhatOutlastsItsTime();
    void killLosesNoAnsweredAccount();
    void defaultWorkersAreTheCoresItMayRunOn_data();
    void defaultWorkersAreTheCoresItMayRunOn();
    void warnsWhenRunAsRoot_data();
    void warnsWhenRunAsRoot();
    void refusesAStoreItCannotWrite_data();
    void refusesAStoreItCannotWrite();
    void hangUpReloadsCertificate();
    void hangUpRefusesUnusablePair_data();
    void hangUpRefusesUnusablePair();
    void hangUpNeverStops();
    void hashingRunsBelowNetworkThread_data();
    void hashingRunsBelowNetworkThread();

private:
    QStringList fillIn(QStringList arguments) const;
    // Starts the server on a store in `folder`, as the user nobody when
    // `unprivileged` and this test runs as root, after `inChild` has run in
    // its process.
    void start(QProcess& server, const QString& folder, bool unprivileged,
               const std::function<void()>& inChild = {}) const;
    // A folder for the store of a server that runs as nobody.
    QString folderForNobody(const QString& name) const;

    // A running server: its certificates, and a port that is taken.
    std::unique_ptr<AccountServerFixture> m_server;
    QTemporaryDir m_files;
    // The certificate and key where nobody may read them, and room for
    // stores of nobody's.
    QTemporaryDir m_nobodysFiles;
};

void AccountServerProcessTest::initTestCase()
{
    m_server = std::make_unique<AccountServerFixture>();
    QVERIFY(m_server->isRunning());
    QVERIFY(m_files.isValid());
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                               {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"),
                                m_files.filePath(QStringLiteral("other-key.pem"))}),
             0);
    QFile garbage(m_files.filePath(QStringLiteral("garbage.pem")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n");

    // Root's, open to all to pass through, as the store asks of the folders
    // above its own.
    QVERIFY(m_nobodysFiles.isValid());
    QVERIFY(QFile::setPermissions(m_nobodysFiles.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadGroup |
                                                             QFile::ExeGroup | QFile::ReadOther |
                                                             QFile::ExeOther));
    for (const QString& name : {QStringLiteral("server.pem"), QStringLiteral("server-key.pem")}) {
        const QString copy = m_nobodysFiles.filePath(name);
        QVERIFY(QFile::copy(m_server->folder() + QLatin1Char('/') + name, copy));
        if (isRoot())
            QCOMPARE(::chown(QFile::encodeName(copy).constData(), nobody, nobody), 0);
    }
}

QString AccountServerProcessTest::folderForNobody(const QString& name) const
{
    const QString folder = m_nobodysFiles.filePath(name);
    if (!QDir().mkpath(folder))
        return {};
    if (isRoot() && ::chown(QFile::encodeName(folder).constData(), nobody, nobody) != 0)
        return {};
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

void AccountServerProcessTest::start(QProcess& server, const QString& folder, bool unprivileged,
                                     const std::function<void()>& inChild) const
{
    const bool dropRoot = unprivileged && isRoot();
    const QString files = unprivileged ? m_nobodysFiles.path() : m_server->folder();
    server.setChildProcessModifier([dropRoot, inChild] {
        if (inChild)
            inChild();
        if (dropRoot &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(125);
    });
    server.start(AccountServerFixture::program(),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                  QStringLiteral("--certificate"), files + QStringLiteral("/server.pem"),
                  QStringLiteral("--private-key"), files + QStringLiteral("/server-key.pem"),
                  QStringLiteral("--database"),
                  QStringLiteral("sqlite:") + folder + QStringLiteral("/accounts.sqlite3"),
                  QStringLiteral("--password-hash-limits"), QStringLiteral("lowest")});
}

QStringList AccountServerProcessTest::fillIn(QStringList arguments) const
{
    const QString folder = m_server->folder();
    for (QString& argument : arguments) {
        argument.replace(QStringLiteral("{certificate}"), folder + QStringLiteral("/server.pem"))
            .replace(QStringLiteral("{key}"), folder + QStringLiteral("/server-key.pem"))
            .replace(QStringLiteral("{files}"), m_files.path())
            .replace(QStringLiteral("{taken}"), QString::number(m_server->port()));
    }
    return arguments;
}

void AccountServerProcessTest::refusesToStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const auto valid = [](const QString& replaced = {}, const QString& value = {}) {
        QStringList arguments;
        const QList<QPair<QString, QString>> options = {
            {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")},
            {QStringLiteral("--certificate"), QStringLiteral("{certificate}")},
            {QStringLiteral("--private-key"), QStringLiteral("{key}")},
            {QStringLiteral("--database"), QStringLiteral("sqlite:{files}/store/accounts.sqlite3")},
            {QStringLiteral("--password-hash-limits"), QStringLiteral("lowest")},
        };
        for (const auto& [option, standard] : options) {
            if (option != replaced)
                arguments << option << standard;
            else if (!value.isNull())
                arguments << option << value;
        }
        return arguments;
    };

    QTest::newRow("an unknown option") << valid() + QStringList{QStringLiteral("--colour")}
                                       << QStringLiteral("unknown option --colour");
    QTest::newRow("an option without its value")
        << valid(QStringLiteral("--listen")) + QStringList{QStringLiteral("--listen")}
        << QStringLiteral("--listen needs a value");
    QTest::newRow("an option twice")
        << valid() + QStringList{QStringLiteral("--hash-workers"), QStringLiteral("1"),
                                 QStringLiteral("--hash-workers"), QStringLiteral("2")}
        << QStringLiteral("--hash-workers is given twice");
    QTest::newRow("no port") << valid(QStringLiteral("--listen"), QStringLiteral("127.0.0.1"))
                             << QStringLiteral("--listen takes an IP address and a port");
    QTest::newRow("a host name") << valid(QStringLiteral("--listen"), QStringLiteral("localhost:1"))
                                 << QStringLiteral("--listen takes an IP address and a port");
    QTest::newRow("IPv6 without brackets")
        << valid(QStringLiteral("--listen"), QStringLiteral("::1:8443"))
        << QStringLiteral("--listen takes an IP address and a port");
    QTest::newRow("a port past 65535")
        << valid(QStringLiteral("--listen"), QStringLiteral("127.0.0.1:65536"))
        << QStringLiteral("--listen takes an IP address and a port");
    QTest::newRow("no workers") << valid() + QStringList{QStringLiteral("--hash-workers"),
                                                         QStringLiteral("0")}
                                << QStringLiteral("--hash-workers does not take 0");
    QTest::newRow("a priority above the network thread")
        << valid() + QStringList{QStringLiteral("--hash-priority"), QStringLiteral("high")}
        << QStringLiteral("--hash-priority does not take high");
    QTest::newRow("workers beyond reason")
        << valid() + QStringList{QStringLiteral("--hash-workers"), QStringLiteral("100000")}
        << QStringLiteral("--hash-workers does not take 100000");
    QTest::newRow("no sign-ups at all")
        << valid() + QStringList{QStringLiteral("--sign-ups-per-hour"), QStringLiteral("0")}
        << QStringLiteral("--sign-ups-per-hour does not take 0");
    QTest::newRow("a ceiling that is no number")
        << valid() + QStringList{QStringLiteral("--sign-in-ceiling"), QStringLiteral("many")}
        << QStringLiteral("--sign-in-ceiling does not take many");
    QTest::newRow("no connections per client")
        << valid() +
               QStringList{QStringLiteral("--max-connections-per-client"), QStringLiteral("0")}
        << QStringLiteral("--max-connections-per-client does not take 0");
    QTest::newRow("one client may take every connection")
        << valid() + QStringList{QStringLiteral("--max-connections"), QStringLiteral("100"),
                                 QStringLiteral("--max-connections-per-client"),
                                 QStringLiteral("100")}
        << QStringLiteral("--max-connections-per-client 100 is not below --max-connections 100");
    QTest::newRow("a database that is not sqlite:")
        << valid(QStringLiteral("--database"), QStringLiteral("{files}/accounts.sqlite3"))
        << QStringLiteral("--database takes sqlite:PATH");
    QTest::newRow("no certificate")
        << valid(QStringLiteral("--certificate")) << QStringLiteral("--certificate is missing");
    QTest::newRow("a missing certificate")
        << valid(QStringLiteral("--certificate"), QStringLiteral("{files}/none.pem"))
        << QStringLiteral("the certificate %1/none.pem cannot be read: it does not exist");
    QTest::newRow("a missing key")
        << valid(QStringLiteral("--private-key"), QStringLiteral("{files}/none.pem"))
        << QStringLiteral("the private key %1/none.pem cannot be read: it does not exist");
    QTest::newRow("a key that is a folder")
        << valid(QStringLiteral("--private-key"), QStringLiteral("{files}"))
        << QStringLiteral("the private key %1 cannot be read: it is a folder");
    QTest::newRow("a key that is no key")
        << valid(QStringLiteral("--private-key"), QStringLiteral("{files}/garbage.pem"))
        << QStringLiteral("the private key %1/garbage.pem is not an unencrypted PEM private key");
    QTest::newRow("the key of another certificate")
        << valid(QStringLiteral("--private-key"), QStringLiteral("{files}/other-key.pem"))
        << QStringLiteral("the private key %1/other-key.pem does not belong to the certificate");
    QTest::newRow("a port in use")
        << valid(QStringLiteral("--listen"), QStringLiteral("127.0.0.1:{taken}"))
        << QStringLiteral("cannot listen on 127.0.0.1:");
    QTest::newRow("a database that cannot be opened")
        << valid(QStringLiteral("--database"), QStringLiteral("sqlite:{files}/garbage.pem/a"))
        << QStringLiteral("the account store cannot be used: ");
}

// A last line on stderr that says what is wrong, a non-zero status, no
// listening, and nothing of a key.
void AccountServerProcessTest::refusesToStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    message.replace(QStringLiteral("%1"), m_files.path());

    QProcess server;
    server.start(AccountServerFixture::program(), fillIn(arguments));
    QVERIFY(server.waitForFinished(30'000));
    const QByteArray error = server.readAllStandardError();
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QVERIFY(server.exitCode() != 0);
    // The server's own word is one line; the account library may have
    // logged what it found before it.
    const QList<QByteArray> lines = error.trimmed().split('\n');
    QVERIFY2(lines.last().startsWith("quillabee-account-server: "), error);
    QVERIFY2(lines.last().contains(message.toUtf8()), error);
    QVERIFY(!server.readAllStandardOutput().contains("listening on"));
    QVERIFY(!error.contains("BEGIN"));
    QVERIFY(!error.contains("bm90IGEga2V5"));
}

void AccountServerProcessTest::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("help") << QStringLiteral("--help") << QByteArray("--listen ADDRESS:PORT");
    QTest::newRow("version") << QStringLiteral("--version")
                             << QByteArray("quillabee-account-server " QUILLABEE_VERSION "\n");
}

void AccountServerProcessTest::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, output);
    QProcess server;
    server.start(AccountServerFixture::program(), {option});
    QVERIFY(server.waitForFinished(30'000));
    QCOMPARE(server.exitCode(), 0);
    QVERIFY(server.readAllStandardOutput().contains(output));
}

void AccountServerProcessTest::stopsOnSignalAfterAnswering_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// A sign-up under way when the signal comes is still answered, and kept; an
// idle connection is closed at once; then the server ends with status 0.
void AccountServerProcessTest::stopsOnSignalAfterAnswering()
{
    QFETCH(int, signal);
    QTemporaryDir folder;
    QProcess server;
    // The server lingers after its last answer before it ends: a quarter of
    // the usual time, so that the test does not wait the whole of it out.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLABEE_ACCOUNT_SERVER_TEST_TIME_SCALE"),
                       QStringLiteral("0.25"));
    server.setProcessEnvironment(environment);
    server.start(
        AccountServerFixture::program(),
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--certificate"),
         m_server->folder() + QStringLiteral("/server.pem"), QStringLiteral("--private-key"),
         m_server->folder() + QStringLiteral("/server-key.pem"), QStringLiteral("--database"),
         QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("accounts.sqlite3")),
         QStringLiteral("--hash-workers"), QStringLiteral("1")});
    QVERIFY(server.waitForReadyRead(30'000));
    const QByteArray listening = server.readLine().trimmed();
    QVERIFY2(listening.startsWith("listening on 127.0.0.1:"), listening);
    const quint16 port = quint16(listening.mid(listening.lastIndexOf(':') + 1).toUInt());

    HttpsClient idle(m_server->authority());
    QVERIFY(idle.connectTo(port));
    HttpsClient busy(m_server->authority());
    QVERIFY(busy.connectTo(port));
    QVERIFY(busy.send(signUp(QStringLiteral("last@example.org"))));
    // The interactive hash has begun by now, most likely; the answer must
    // come whether or not it has.
    QTest::qWait(20);
    ::kill(pid_t(server.processId()), signal);

    const auto answer = busy.readReply();
    QVERIFY(answer);
    QCOMPARE(answer->status, 201);
    QCOMPARE(answer->headers.value("connection"), QByteArray("close"));
    QVERIFY(idle.waitUntilClosed(5000));
    QVERIFY(server.waitForFinished(30'000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

// A stop gives the requests under way their time and no more. Sign-ups on
// connections spread over several network threads wait in turn for a store
// that another program keeps locked, each for the whole of the wait for a
// lock; the last of them cannot be done within the stop's time, and the
// server ends without answering them, exits cleanly, and keeps no connection.
void AccountServerProcessTest::stopEndsWithoutWhatOutlastsItsTime()
{
    // At a quarter of the usual times a stop waits 2.5 s and each sign-up
    // 1.25 s for the lock, one after another on the one worker: the fourth
    // and the fifth end 5 s and 6.25 s after the first began, well past the
    // stop's time, however late the stop comes within 2.5 s of it.
    constexpr int queueLength = 4;
    constexpr int held = 1 + queueLength; // the worker's and the queue's
    AccountServerFixture server({QStringLiteral("--hash-workers"), QStringLiteral("1"),
                                 QStringLiteral("--queue-length"), QString::number(queueLength),
                                 QStringLiteral("--network-threads"), QStringLiteral("3")},
                                0.25);
    QVERIFY(server.isRunning());
    sqlite3* database = nullptr;
    QCOMPARE(sqlite3_open_v2(server.databasePath().toUtf8().constData(), &database,
                             SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    const auto closeDatabase = qScopeGuard([database] {
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(database);
    });
    QCOMPARE(sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    std::vector<std::unique_ptr<HttpsClient>> clients;
    for (int i = 0; i <= held; ++i) {
        clients.push_back(std::make_unique<HttpsClient>(server.authority()));
        QVERIFY(clients.back()->connectTo(server.port()));
        QVERIFY(clients.back()->send(signUp(QStringLiteral("late%1@stop.example").arg(i))));
    }
    // The one of them that finds the worker and the queue taken is refused
    // at once, and then every other is in the pool.
    const auto firstAnswered = [&clients] {
        return std::size_t(std::find_if(clients.begin(), clients.end(),
                                        [](const auto& client) { return client->hasReply(); }) -
                           clients.begin());
    };
    QTRY_VERIFY_WITH_TIMEOUT(firstAnswered() < clients.size(), 30'000);
    const std::size_t refused = firstAnswered();
    const auto busy = clients[refused]->readReply();
    QVERIFY(busy);
    QCOMPARE(busy->status, 503);
    QCOMPARE(busy->json().value(QStringLiteral("error")).toString(), QStringLiteral("busy"));
    QCOMPARE(::kill(pid_t(server.pid()), SIGTERM), 0);

    int answered = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (i == refused)
            continue;
        if (const auto reply = clients[i]->readReply(60'000)) {
            QCOMPARE(reply->status, 503);
            ++answered;
        } else {
            QVERIFY(clients[i]->waitUntilClosed(60'000));
        }
    }
    qInfo("%d of the %d sign-ups under way were answered before the stop gave up", answered, held);
    QVERIFY(answered < held);
    QVERIFY(waitUntilGone(server.pid(), 60'000));
    QVERIFY2(server.log().endsWith("stopped\n"), server.log().right(300).constData());
}

// Rounds of sign-ups sent without waiting on several connections, with the
// server killed at a random moment among them: every address that was
// answered 201 signs in after a restart. The store commits with
// synchronous=FULL before the answer is sent.
void AccountServerProcessTest::killLosesNoAnsweredAccount()
{
    AccountServerFixture server;
    QVERIFY(server.isRunning());
    QStringList made;
    int unanswered = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<HttpsClient>> clients;
        std::vector<QStringList> sent;
        for (int c = 0; c < 4; ++c) {
            clients.push_back(std::make_unique<HttpsClient>(server.authority()));
            QVERIFY(clients.back()->connectTo(server.port()));
            QStringList emails;
            QByteArray requests;
            for (int i = 0; i < 60; ++i) {
                emails << QStringLiteral("r%1c%2n%3@kill.example").arg(round).arg(c).arg(i);
                requests += signUp(emails.last());
            }
            sent.push_back(emails);
            QVERIFY(clients.back()->send(requests));
        }
        // Killed at a random moment after the first answer, not after a
        // fixed time, so that a loaded machine, whose hashing workers get
        // the cores last, still has answers before every kill.
        // A worker that waits out the store's lock behind a starved one is
        // told 503 and makes nothing, which is no loss.
        std::optional<HttpReply> first;
        while ((first = clients.front()->readReply(60'000)) && first->status == 503)
            sent.front().removeFirst();
        QVERIFY(first);
        QCOMPARE(first->status, 201);
        made << sent.front().takeFirst();
        QTest::qWait(int(QRandomGenerator::global()->bounded(0, 100)));
        QCOMPARE(::kill(pid_t(server.pid()), SIGKILL), 0);
        QVERIFY(waitUntilGone(server.pid(), 30'000));

        for (std::size_t c = 0; c < clients.size(); ++c) {
            for (const QString& email : std::as_const(sent[c])) {
                const auto reply = clients[c]->readReply(2000);
                if (!reply) {
                    ++unanswered;
                    continue;
                }
                QVERIFY2(reply->status == 201 || reply->status == 503,
                         QByteArray::number(reply->status));
                if (reply->status == 201)
                    made << email;
            }
        }
        QVERIFY(server.restart());
    }
    qInfo("%lld sign-ups answered 201 before a kill, %d cut off by it", qlonglong(made.size()),
          unanswered);
    QVERIFY(!made.isEmpty());

    HttpsClient client(server.authority());
    QVERIFY(client.connectTo(server.port()));
    for (const QString& email : std::as_const(made)) {
        const auto reply = client.exchange(signIn(email));
        QVERIFY(reply);
        QVERIFY2(reply->status == 200, qUtf8Printable(email));
    }
}

void AccountServerProcessTest::defaultWorkersAreTheCoresItMayRunOn_data()
{
    QTest::addColumn<int>("cores");
    QTest::newRow("one core") << 1;
    QTest::newRow("two cores") << 2;
}

// Pinned to fewer cores than the machine has (as taskset, a container or
// systemd's CPUAffinity= do), it starts a worker per core it may run on, and
// promises their memory alone.
void AccountServerProcessTest::defaultWorkersAreTheCoresItMayRunOn()
{
    QFETCH(int, cores);
    cpu_set_t own;
    CPU_ZERO(&own);
    QCOMPARE(::sched_getaffinity(0, sizeof own, &own), 0);
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&pinned) < cores; ++cpu) {
        if (CPU_ISSET(cpu, &own))
            CPU_SET(cpu, &pinned);
    }
    if (CPU_COUNT(&pinned) < cores)
        QSKIP("This test may run on fewer cores than that");

    QTemporaryDir folder;
    QProcess server;
    start(server, folder.path(), false, [pinned] {
        if (::sched_setaffinity(0, sizeof pinned, &pinned) != 0)
            ::_exit(124);
    });
    const QByteArray error = errorUntilListening(server);
    server.terminate();
    QVERIFY(server.waitForFinished(30'000));
    const QByteArray expected = "hashing: " + QByteArray::number(cores) + " workers x 0.01 MiB = " +
                                QByteArray::number(0.01 * cores, 'f', 2) + " MiB at most, " +
                                QByteArray::number(16 * cores) + " requests may wait";
    QVERIFY2(error.contains(expected), error);
}

void AccountServerProcessTest::warnsWhenRunAsRoot_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::newRow("as root") << true;
    QTest::newRow("as a user of its own") << false;
}

// As root, a warning that it should not be, and it still serves; as any
// other user, not a word of it.
void AccountServerProcessTest::warnsWhenRunAsRoot()
{
    QFETCH(bool, asRoot);
    if (asRoot && !isRoot())
        QSKIP("Only a test that runs as root can start the server as root");
    const QString folder = asRoot ? m_files.filePath(QStringLiteral("as-root"))
                                  : folderForNobody(QStringLiteral("own"));
    QVERIFY(!folder.isEmpty());
    QProcess server;
    start(server, folder, !asRoot);
    const QByteArray error = errorUntilListening(server);
    QVERIFY2(server.state() == QProcess::Running, error);
    server.terminate();
    QVERIFY(server.waitForFinished(30'000));
    QCOMPARE(server.exitCode(), 0);
    const QByteArray warning = "quillabee-account-server: warning: running as root; run it as a "
                               "user of its own, as its systemd unit does\n";
    QCOMPARE(error.contains(warning), asRoot);
    if (asRoot)
        QVERIFY2(error.startsWith(warning), error);
}

void AccountServerProcessTest::refusesAStoreItCannotWrite_data()
{
    QTest::addColumn<QString>("locked"); // the file or folder made read-only
    QTest::newRow("a read-only file") << QStringLiteral("accounts.sqlite3");
    QTest::newRow("a folder that takes no new file") << QString();
}

// A store the server may read but not write would answer every sign-up 503:
// it is refused at start with the store's own message, and left as it was.
// As root no mode stops a write, so the server runs as nobody then.
void AccountServerProcessTest::refusesAStoreItCannotWrite()
{
    QFETCH(QString, locked);
    const QString folder = folderForNobody(locked.isEmpty() ? QStringLiteral("locked-folder")
                                                            : QStringLiteral("locked-file"));
    QVERIFY(!folder.isEmpty());
    {
        QProcess first;
        start(first, folder, true);
        const QByteArray error = errorUntilListening(first);
        QVERIFY2(first.state() == QProcess::Running, error);
        first.terminate();
        QVERIFY(first.waitForFinished(30'000));
    }
    const QString lockedPath = locked.isEmpty() ? folder : folder + QLatin1Char('/') + locked;
    QVERIFY(QFile::setPermissions(lockedPath, QFile::ReadOwner | QFile::ExeOwner));
    QFile file(folder + QStringLiteral("/accounts.sqlite3"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = file.readAll();
    file.close();

    QProcess server;
    start(server, folder, true);
    QVERIFY(server.waitForFinished(30'000));
    const QByteArray error = server.readAllStandardError();
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 1);
    const QByteArray expected =
        "quillabee-account-server: the account store cannot be used: The account file in " +
        QFile::encodeName(folder) +
        " is read-only, or this user may not change it. Please check the permissions of that "
        "folder and its files.\n";
    QVERIFY2(error.endsWith(expected), error);
    QVERIFY(!server.readAllStandardOutput().contains("listening on"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytesBefore);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             {QStringLiteral("accounts.sqlite3")});
    QFile::setPermissions(lockedPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A renewal moves a new pair over the served files and sends SIGHUP: a new
// connection is shown the new certificate, one made before goes on with the
// one it was made with, sign-ups included.
void AccountServerProcessTest::hangUpReloadsCertificate()
{
    AccountServerFixture server;
    QVERIFY(server.isRunning());
    const QString folder = server.folder();
    HttpsClient before(server.authority());
    QVERIFY(before.connectTo(server.port()));
    const QSslCertificate old = before.peerCertificate();
    QVERIFY(!old.isNull());

    QVERIFY(makeRenewedPair(folder, folder + QStringLiteral("/renewed.pem"),
                            folder + QStringLiteral("/renewed-key.pem")));
    const QSslCertificate renewed =
        QSslCertificate::fromPath(folder + QStringLiteral("/renewed.pem")).value(0);
    QVERIFY(!renewed.isNull());
    QVERIFY(renewed != old);
    QVERIFY(replace(folder + QStringLiteral("/renewed-key.pem"),
                    folder + QStringLiteral("/server-key.pem")));
    QVERIFY(
        replace(folder + QStringLiteral("/renewed.pem"), folder + QStringLiteral("/server.pem")));
    QCOMPARE(::kill(pid_t(server.pid()), SIGHUP), 0);
    QVERIFY2(waitForLog(server, "reloaded the certificate " + QFile::encodeName(folder) +
                                    "/server.pem and its private key, valid until "),
             server.log());

    QCOMPARE(servedCertificate(server), renewed);
    QVERIFY(answersHealth(before));
    const auto made = before.exchange(signUp(QStringLiteral("after-renewal@example.org")));
    QVERIFY(made);
    QCOMPARE(made->status, 201);
    QCOMPARE(before.peerCertificate(), old);
}

void AccountServerProcessTest::hangUpRefusesUnusablePair_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("the key gone") << QStringLiteral("remove key")
                                  << QByteArray("server-key.pem cannot be read: it does not exist");
    QTest::newRow("a folder for the certificate")
        << QStringLiteral("folder for certificate")
        << QByteArray("server.pem cannot be read: it is a folder");
    QTest::newRow("a certificate that is no certificate")
        << QStringLiteral("garbage certificate")
        << QByteArray("server.pem is not a PEM certificate chain");
    QTest::newRow("the key of another certificate")
        << QStringLiteral("other key")
        << QByteArray("server-key.pem does not belong to the certificate");
    QTest::newRow("a new certificate with the old key")
        << QStringLiteral("other certificate")
        << QByteArray("server-key.pem does not belong to the certificate");
}

// A pair that cannot be used is refused whole, with a line in the log, and
// the pair before goes on serving; once the files are right, the next SIGHUP
// loads them.
void AccountServerProcessTest::hangUpRefusesUnusablePair()
{
    QFETCH(QString, broken);
    QFETCH(QByteArray, reason);
    AccountServerFixture server;
    QVERIFY(server.isRunning());
    const QString folder = server.folder();
    const QString certificate = folder + QStringLiteral("/server.pem");
    const QString key = folder + QStringLiteral("/server-key.pem");
    const QSslCertificate old = servedCertificate(server);
    QVERIFY(!old.isNull());
    HttpsClient before(server.authority());
    QVERIFY(before.connectTo(server.port()));

    const QString renewed = folder + QStringLiteral("/renewed.pem");
    const QString renewedKey = folder + QStringLiteral("/renewed-key.pem");
    QVERIFY(makeRenewedPair(folder, renewed, renewedKey));
    QVERIFY(QFile::copy(certificate, folder + QStringLiteral("/kept.pem")));
    QVERIFY(QFile::copy(key, folder + QStringLiteral("/kept-key.pem")));
    if (broken == QLatin1String("remove key")) {
        QVERIFY(QFile::remove(key));
    } else if (broken == QLatin1String("folder for certificate")) {
        QVERIFY(QFile::remove(certificate));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("server.pem")));
    } else if (broken == QLatin1String("garbage certificate")) {
        QFile file(certificate);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n"
                   "-----END CERTIFICATE-----\n");
    } else if (broken == QLatin1String("other key")) {
        QVERIFY(QFile::copy(renewedKey, folder + QStringLiteral("/other-key.pem")));
        QVERIFY(replace(folder + QStringLiteral("/other-key.pem"), key));
    } else {
        QVERIFY(QFile::copy(renewed, folder + QStringLiteral("/other.pem")));
        QVERIFY(replace(folder + QStringLiteral("/other.pem"), certificate));
    }
    QCOMPARE(::kill(pid_t(server.pid()), SIGHUP), 0);
    QVERIFY2(waitForLog(server, "the certificate was not reloaded, the one before is still "
                                "served: "),
             server.log());
    QVERIFY2(server.log().contains(reason), server.log());
    QVERIFY(!server.log().contains("BEGIN"));

    QCOMPARE(servedCertificate(server), old);
    QVERIFY(answersHealth(before));
    QCOMPARE(::kill(pid_t(server.pid()), 0), 0);

    QDir(folder).rmdir(QStringLiteral("server.pem"));
    QFile::remove(certificate);
    QFile::remove(key);
    QVERIFY(replace(renewed, certificate));
    QVERIFY(replace(renewedKey, key));
    QCOMPARE(::kill(pid_t(server.pid()), SIGHUP), 0);
    QVERIFY2(waitForLog(server, "reloaded the certificate "), server.log());
    QCOMPARE(servedCertificate(server), QSslCertificate::fromPath(certificate).value(0));
}

// SIGHUP after SIGHUP, as fast as they can be sent and then one at a time,
// and one while the server drains: it never ends the server, which still
// stops as SIGTERM asks.
void AccountServerProcessTest::hangUpNeverStops()
{
    AccountServerFixture server;
    QVERIFY(server.isRunning());
    const pid_t pid = pid_t(server.pid());
    for (int i = 0; i < 200; ++i)
        QCOMPARE(::kill(pid, SIGHUP), 0);
    // Signals sent while one is still pending are one signal, so the burst
    // reloads once or a few times, and a signal sent after it may join one of
    // its own: each one alone is waited for as a line more than there was.
    const QByteArray reloaded = "reloaded the certificate ";
    QVERIFY2(waitForLog(server, reloaded), server.log());
    for (int i = 0; i < 5; ++i) {
        const int before = int(server.log().count(reloaded));
        QCOMPARE(::kill(pid, SIGHUP), 0);
        QVERIFY2(waitForLog(server, reloaded, before + 1), server.log());
    }
    HttpsClient client(server.authority());
    QVERIFY(client.connectTo(server.port()));
    QVERIFY(answersHealth(client));
    QVERIFY(!server.log().contains("not reloaded"));

    QVERIFY(client.send(signUp(QStringLiteral("draining@example.org"))));
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QCOMPARE(::kill(pid, SIGHUP), 0);
    const auto answer = client.readReply();
    QVERIFY(answer);
    QCOMPARE(answer->status, 201);
    QVERIFY(waitUntilGone(server.pid(), 30'000));
    QVERIFY2(server.log().endsWith("stopped\n"), server.log());
}

void AccountServerProcessTest::hashingRunsBelowNetworkThread_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("steps");
    QTest::newRow("as shipped: idle") << QStringList{} << int(SCHED_IDLE) << 0;
    QTest::newRow("low") << QStringList{QStringLiteral("--hash-priority"), QStringLiteral("low")}
                         << int(SCHED_OTHER) << 10;
    QTest::newRow("level") << QStringList{QStringLiteral("--hash-priority"),
                                          QStringLiteral("level")}
                           << int(SCHED_OTHER) << 0;
}

// Seen from outside, as an operator's `top -H` sees it: every hashing
// worker, by its name, runs with that policy, that many nice steps below the
// main thread (which serves the network and keeps the ordinary policy), up
// to the lowest nice value there is.
void AccountServerProcessTest::hashingRunsBelowNetworkThread()
{
    QFETCH(QStringList, options);
    QFETCH(int, policy);
    QFETCH(int, steps);
    AccountServerFixture server(options +
                                QStringList{QStringLiteral("--hash-workers"), QStringLiteral("3")});
    QVERIFY(server.isRunning());
    const auto threads = threadsOf(server.pid());
    QVERIFY(threads.contains(server.pid()));
    const ThreadState network = threads.value(server.pid());
    QCOMPARE(network.policy, int(SCHED_OTHER));
    const int nice = qMin(network.nice + steps, 19);
    if (steps > 0 && nice == network.nice)
        QSKIP("this test runs at the lowest nice value already: nothing is lower");
    int hashing = 0;
    for (const ThreadState& thread : threads) {
        if (thread.name != "hashing")
            continue;
        ++hashing;
        QCOMPARE(thread.policy, policy);
        QCOMPARE(thread.nice, nice);
    }
    QCOMPARE(hashing, 3);
    QVERIFY(!server.log().contains("cannot be lowered"));
}

QTEST_GUILESS_MAIN(AccountServerProcessTest)
#include "tst_account_server_process.moc"
