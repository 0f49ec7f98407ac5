#include "account_messages.h"
#include "account_store.h"
#include "account_test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <memory>

using namespace AccountTestSupport;
namespace Messages = AccountMessages;

namespace {

// Strings with characters a string literal cannot carry safely.
QString withNul(const QString& before, const QString& after)
{
    return before + QChar(u'\0') + after;
}

QString loneHighSurrogate()
{
    return QString(QChar(char16_t(0xD83E)));
}

QString loneLowSurrogate()
{
    return QString(QChar(char16_t(0xDC00)));
}

QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}

} // namespace

class AccountStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signIn_afterRegistering_isAccepted_data();
    void signIn_afterRegistering_isAccepted();
    void signIn_afterReopeningTheStore_isAccepted();
    void signIn_wrongCredentials_isRefusedWithOneMessage_data();
    void signIn_wrongCredentials_isRefusedWithOneMessage();
    void signIn_emptyField_asksForBoth_data();
    void signIn_emptyField_asksForBoth();

    void registerAccount_emailTakenInAnyForm_isAlreadyRegistered_data();
    void registerAccount_emailTakenInAnyForm_isAlreadyRegistered();
    void registerAccount_invalidInput_isRefusedWithReason_data();
    void registerAccount_invalidInput_isRefusedWithReason();
    void registerAccount_atTheLengthLimits_isAccepted_data();
    void registerAccount_atTheLengthLimits_isAccepted();

    void registerAccount_hostileInput_isKeptByteForByteOrRefused_data();
    void registerAccount_hostileInput_isKeptByteForByteOrRefused();
    void signIn_nearMissOfStoredAccount_isRefused_data();
    void signIn_nearMissOfStoredAccount_isRefused();

    void signIn_hashFromLowerLimits_isRehashed();
    void defaultStore_hashesWithInteractiveLimits();
    void requests_neverLogSecrets();

private:
    QString databasePath() const;
    void reopen(PasswordHashLimits limits = PasswordHashLimits::lowest());

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<AccountStore> m_store;
};

void AccountStoreTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    reopen();
}

void AccountStoreTest::cleanup()
{
    m_store.reset();
    m_folder.reset();
}

// In folders that do not exist yet, so every test also checks that the store
// makes its folder.
QString AccountStoreTest::databasePath() const
{
    return m_folder->filePath(QStringLiteral("not/yet/made/accounts.sqlite3"));
}

void AccountStoreTest::reopen(PasswordHashLimits limits)
{
    m_store.reset();
    m_store = std::make_unique<AccountStore>(databasePath(), limits);
}

void AccountStoreTest::signIn_afterRegistering_isAccepted_data()
{
    QTest::addColumn<QString>("registeredEmail");
    QTest::addColumn<QString>("typedEmail");

    QTest::newRow("same") << "ada@example.org"
                          << "ada@example.org";
    QTest::newRow("other case") << "Ada@Example.org"
                                << "aDA@EXAMPLE.ORG";
    QTest::newRow("surrounding spaces") << "ada@example.org"
                                        << "  ada@example.org\t";
    QTest::newRow("registered with spaces") << " ada@example.org "
                                            << "ada@example.org";
    QTest::newRow("non-ASCII case") << u"ÉLODIE@example.org"_qs << u"élodie@EXAMPLE.org"_qs;
}

void AccountStoreTest::signIn_afterRegistering_isAccepted()
{
    QFETCH(QString, registeredEmail);
    QFETCH(QString, typedEmail);

    const auto registered = registerAccount(*m_store, "Ada", registeredEmail, "correct horse");
    QCOMPARE(registered.message, Messages::registered());
    QVERIFY(registered.accepted);

    const auto signedIn = signIn(*m_store, typedEmail, "correct horse");
    QCOMPARE(signedIn.message, Messages::signedIn());
    QVERIFY(signedIn.accepted);
}

void AccountStoreTest::signIn_afterReopeningTheStore_isAccepted()
{
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "correct horse").accepted);
    reopen();
    QVERIFY(signIn(*m_store, "ada@example.org", "correct horse").accepted);
}

void AccountStoreTest::signIn_wrongCredentials_isRefusedWithOneMessage_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    QTest::newRow("wrong password") << "ada@example.org"
                                    << "wrong horse";
    QTest::newRow("password in other case") << "ada@example.org"
                                            << "CORRECT HORSE";
    QTest::newRow("password with a trailing space") << "ada@example.org"
                                                    << "correct horse ";
    QTest::newRow("unknown e-mail") << "bob@example.org"
                                    << "correct horse";
    QTest::newRow("not an e-mail") << "ada"
                                   << "correct horse";
    QTest::newRow("another account's password") << "grace@example.org"
                                                << "correct horse";
}

void AccountStoreTest::signIn_wrongCredentials_isRefusedWithOneMessage()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "correct horse").accepted);
    QVERIFY(registerAccount(*m_store, "Grace", "grace@example.org", "battery staple").accepted);

    const auto answer = signIn(*m_store, email, password);
    QVERIFY(!answer.accepted);
    QCOMPARE(answer.message, Messages::signInRefused());
}

void AccountStoreTest::signIn_emptyField_asksForBoth_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    QTest::newRow("no e-mail") << ""
                               << "correct horse";
    QTest::newRow("only spaces for e-mail") << "   "
                                            << "correct horse";
    QTest::newRow("no password") << "ada@example.org"
                                 << "";
}

void AccountStoreTest::signIn_emptyField_asksForBoth()
{
    QFETCH(QString, email);
    QFETCH(QString, password);

    const auto answer = signIn(*m_store, email, password);
    QVERIFY(!answer.accepted);
    QCOMPARE(answer.message, Messages::signInIncomplete());
}

void AccountStoreTest::registerAccount_emailTakenInAnyForm_isAlreadyRegistered_data()
{
    QTest::addColumn<QString>("secondEmail");

    QTest::newRow("same") << "ada@example.org";
    QTest::newRow("upper case") << "ADA@EXAMPLE.ORG";
    QTest::newRow("surrounding spaces") << " \tada@example.org  ";
    QTest::newRow("non-ASCII case") << u"ADA@ÉXAMPLE.org"_qs;
}

void AccountStoreTest::registerAccount_emailTakenInAnyForm_isAlreadyRegistered()
{
    QFETCH(QString, secondEmail);
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "first password").accepted);
    QVERIFY(registerAccount(*m_store, "Ada", u"ada@éxample.org"_qs, "first password").accepted);
    const auto before = storedAccounts(databasePath());

    const auto answer = registerAccount(*m_store, "Impostor", secondEmail, "second password");
    QVERIFY(!answer.accepted);
    QCOMPARE(answer.message, Messages::alreadyRegistered());

    QCOMPARE(storedAccounts(databasePath()), before);
    QVERIFY(signIn(*m_store, secondEmail, "first password").accepted);
    QVERIFY(!signIn(*m_store, secondEmail, "second password").accepted);
}

void AccountStoreTest::registerAccount_invalidInput_isRefusedWithReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    const QString name = "Ada";
    const QString email = "ada@example.org";
    const QString password = "correct horse";

    QTest::newRow("no name") << "" << email << password << Messages::nameMissing();
    QTest::newRow("only spaces for name") << "  \t" << email << password << Messages::nameMissing();
    QTest::newRow("no e-mail") << name << "" << password << Messages::emailMissing();
    QTest::newRow("only spaces for e-mail")
        << name << "   " << password << Messages::emailMissing();
    QTest::newRow("no password") << name << email << "" << Messages::passwordMissing();

    QTest::newRow("no @") << name << "ada.example.org" << password << Messages::emailMalformed();
    QTest::newRow("nothing before @")
        << name << "@example.org" << password << Messages::emailMalformed();
    QTest::newRow("nothing after @") << name << "ada@" << password << Messages::emailMalformed();
    QTest::newRow("space inside") << name << "ada @example.org" << password
                                  << Messages::emailMalformed();
    QTest::newRow("line break inside")
        << name << "ada@exa\nmple.org" << password << Messages::emailMalformed();

    QTest::newRow("name of 101") << repeated("n", 101) << email << password
                                 << Messages::nameTooLong();
    QTest::newRow("name of 101 emoji")
        << repeated(u"🦊"_qs, 101) << email << password << Messages::nameTooLong();
    QTest::newRow("e-mail of 255")
        << name << repeated("a", 243) + "@example.org" << password << Messages::emailTooLong();
    QTest::newRow("password of 7")
        << name << email << repeated("p", 7) << Messages::passwordTooShort();
    QTest::newRow("password of 7 emoji")
        << name << email << repeated(u"🔑"_qs, 7) << Messages::passwordTooShort();
    QTest::newRow("password of 1025")
        << name << email << repeated("p", 1025) << Messages::passwordTooLong();
}

void AccountStoreTest::registerAccount_invalidInput_isRefusedWithReason()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, message);

    const auto answer = registerAccount(*m_store, name, email, password);
    QCOMPARE(answer.message, message);
    QVERIFY(!answer.accepted);
    QVERIFY(storedAccounts(databasePath()).isEmpty());
}

void AccountStoreTest::registerAccount_atTheLengthLimits_isAccepted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    const QString email = "ada@example.org";
    QTest::newRow("name of 100") << repeated("n", 100) << email << "password";
    QTest::newRow("name of 100 emoji") << repeated(u"🦊"_qs, 100) << email << "password";
    QTest::newRow("e-mail of 254") << "Ada" << repeated("a", 242) + "@example.org"
                                   << "password";
    QTest::newRow("password of 8") << "Ada" << email << repeated("p", 8);
    QTest::newRow("password of 8 emoji") << "Ada" << email << repeated(u"🔑"_qs, 8);
    QTest::newRow("password of 1024") << "Ada" << email << repeated("p", 1024);
    QTest::newRow("password of 1024 emoji") << "Ada" << email << repeated(u"🔑"_qs, 1024);
}

void AccountStoreTest::registerAccount_atTheLengthLimits_isAccepted()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);

    QCOMPARE(registerAccount(*m_store, name, email, password).message, Messages::registered());
    QVERIFY(signIn(*m_store, email, password).accepted);
    QVERIFY(!signIn(*m_store, email, password.chopped(1)).accepted);
}

void AccountStoreTest::registerAccount_hostileInput_isKeptByteForByteOrRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal"); // empty: must be kept byte for byte

    const QString name = "Ada";
    const QString email = "ada@example.org";
    const QString password = "correct horse";
    const QString megabyte = repeated("x", 1 << 20);

    QTest::newRow("single quotes") << "Robert'); DROP TABLE accounts;--"
                                   << "o'brien@example.org"
                                   << "' OR '1'='1" << QString();
    QTest::newRow("double quotes, semicolons") << "\"; DELETE FROM accounts; --"
                                               << "\"a;b\"@example.org"
                                               << "x\";-- drop" << QString();
    QTest::newRow("percent and underscore") << "100%_"
                                            << "%_%@example.org"
                                            << "%_%_%_%_" << QString();
    QTest::newRow("emoji") << u"🦊 Fox"_qs << u"fox🦊@example.org"_qs
                           << u"🔑🗝️🔑🗝️🔑🗝️"_qs << QString();
    QTest::newRow("combining and bidi marks")
        << u"e\u0301 \u202Eabc"_qs << u"e\u0301@example.org"_qs << u"\u202Epassword"_qs
        << QString();
    QTest::newRow("control characters")
        << "tab\tline\nbreak" << email << QString("\x01\x1b[0m\x7f-control") << QString();
    QTest::newRow("spaces around name and password")
        << "  Ada  " << email << "        " << QString();
    QTest::newRow("noncharacter") << u"\uFFFF"_qs << email << u"\uFFFE\uFFFF"_qs.repeated(4)
                                  << QString();

    QTest::newRow("NUL in name") << withNul("abc", "xyz") << email << password
                                 << Messages::nameUnusableCharacter();
    QTest::newRow("NUL in e-mail") << name << withNul("ada@example.org", "evil") << password
                                   << Messages::emailUnusableCharacter();
    QTest::newRow("NUL in password")
        << name << email << withNul("abc", "xyz") << Messages::passwordUnusableCharacter();
    QTest::newRow("lone high surrogate in name")
        << "Ada" + loneHighSurrogate() << email << password << Messages::nameUnusableCharacter();
    QTest::newRow("lone low surrogate in e-mail")
        << name << loneLowSurrogate() + email << password << Messages::emailUnusableCharacter();
    QTest::newRow("reversed surrogate pair in password")
        << name << email << loneLowSurrogate() + loneHighSurrogate()
        << Messages::passwordUnusableCharacter();
    QTest::newRow("1 MB name") << megabyte << email << password << Messages::nameTooLong();
    QTest::newRow("1 MB e-mail") << name << megabyte + "@example.org" << password
                                 << Messages::emailTooLong();
    QTest::newRow("1 MB password") << name << email << megabyte << Messages::passwordTooLong();
}

void AccountStoreTest::registerAccount_hostileInput_isKeptByteForByteOrRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    QVERIFY(registerAccount(*m_store, "Grace", "grace@example.org", "battery staple").accepted);
    QVERIFY(registerAccount(*m_store, "Linus", "linus@example.org", "penguins").accepted);
    const auto before = storedAccounts(databasePath());
    QCOMPARE(before.size(), 2);

    const auto answer = registerAccount(*m_store, name, email, password);
    const auto after = storedAccounts(databasePath());
    QCOMPARE(after.mid(0, 2), before);
    if (!refusal.isEmpty()) {
        QCOMPARE(answer.message, refusal);
        QVERIFY(!answer.accepted);
        QCOMPARE(after.size(), 2);
        QVERIFY(!signIn(*m_store, email, password).accepted);
        return;
    }
    QCOMPARE(answer.message, Messages::registered());
    QCOMPARE(after.size(), 3);
    QCOMPARE(after[2].name, name.toUtf8());
    // E-mail addresses are kept in NFC, names exactly as typed.
    QCOMPARE(after[2].email, email.trimmed().normalized(QString::NormalizationForm_C).toUtf8());
    QVERIFY(signIn(*m_store, email, password).accepted);
    QVERIFY(!signIn(*m_store, email, password + "x").accepted);
    QVERIFY(signIn(*m_store, "grace@example.org", "battery staple").accepted);
}

void AccountStoreTest::signIn_nearMissOfStoredAccount_isRefused_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    const QString email = "ada@example.org";
    QTest::newRow("password with NUL and more") << email << withNul("abcdefgh", "xyz");
    QTest::newRow("password with a trailing NUL") << email << withNul("abcdefgh", "");
    QTest::newRow("password with a lone surrogate") << email << "abcdefgh" + loneHighSurrogate();
    QTest::newRow("password prefix") << email << "abcdefg";
    QTest::newRow("e-mail with NUL and more") << withNul(email, "evil") << "abcdefgh";
    QTest::newRow("e-mail with a lone surrogate") << email + loneLowSurrogate() << "abcdefgh";
    QTest::newRow("e-mail % wildcard") << "%@example.org"
                                       << "abcdefgh";
    QTest::newRow("e-mail _ wildcard") << "_da@example.org"
                                       << "abcdefgh";
    QTest::newRow("e-mail prefix") << "ada@example.or"
                                   << "abcdefgh";
}

void AccountStoreTest::signIn_nearMissOfStoredAccount_isRefused()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "abcdefgh").accepted);

    const auto answer = signIn(*m_store, email, password);
    QVERIFY(!answer.accepted);
    QCOMPARE(answer.message, Messages::signInRefused());
}

void AccountStoreTest::signIn_hashFromLowerLimits_isRehashed()
{
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "correct horse").accepted);
    const QByteArray oldHash = storedAccounts(databasePath()).value(0).passwordHash;
    const PasswordHashLimits lowest = PasswordHashLimits::lowest();
    const PasswordHashLimits higher{lowest.operations + 1, lowest.memoryBytes * 2};
    QVERIFY(crypto_pwhash_str_needs_rehash(oldHash.constData(), higher.operations,
                                           higher.memoryBytes) != 0);

    reopen(higher);
    QVERIFY(signIn(*m_store, "ada@example.org", "correct horse").accepted);

    const QByteArray newHash = storedAccounts(databasePath()).value(0).passwordHash;
    QCOMPARE_NE(newHash, oldHash);
    QCOMPARE(
        crypto_pwhash_str_needs_rehash(newHash.constData(), higher.operations, higher.memoryBytes),
        0);
    QVERIFY(signIn(*m_store, "ada@example.org", "correct horse").accepted);
    QVERIFY(!signIn(*m_store, "ada@example.org", "wrong horse").accepted);
}

void AccountStoreTest::defaultStore_hashesWithInteractiveLimits()
{
    m_store.reset();
    m_store = std::make_unique<AccountStore>(databasePath());
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "correct horse").accepted);

    const QByteArray hash = storedAccounts(databasePath()).value(0).passwordHash;
    QVERIFY(hash.startsWith("$argon2id$"));
    QCOMPARE(crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                            crypto_pwhash_MEMLIMIT_INTERACTIVE),
             0);
}

namespace {

QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedMessages.append(message);
}

} // namespace

void AccountStoreTest::requests_neverLogSecrets()
{
    const QString email = "secret.person@example.org";
    const QString password = "hunter2-secret";
    capturedMessages.clear();
    const auto previousHandler = qInstallMessageHandler(captureMessage);

    registerAccount(*m_store, "Ada", email, password);
    registerAccount(*m_store, "Ada", email.toUpper(), password);
    signIn(*m_store, email, "wrong-secret");
    signIn(*m_store, "nobody.secret@example.org", password);
    signIn(*m_store, email, password);
    const QByteArray hash = storedAccounts(databasePath()).value(0).passwordHash;
    {
        // A store that cannot be used is where diagnostics are written.
        QFile blocker(m_folder->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a database, just some bytes that are long enough to be read");
        blocker.close();
        AccountStore broken(m_folder->filePath("blocker"), PasswordHashLimits::lowest());
        registerAccount(broken, "Ada", email, password);
        signIn(broken, email, password);
    }
    qInstallMessageHandler(previousHandler);

    QVERIFY(!hash.isEmpty());
    QVERIFY2(!capturedMessages.isEmpty(), "the unusable store should have said why");
    for (const QString& message : std::as_const(capturedMessages)) {
        for (const QString& secret : {email, password, QString("wrong-secret"),
                                      QString("nobody.secret"), QString::fromLatin1(hash)}) {
            QVERIFY2(!message.contains(secret, Qt::CaseInsensitive), qPrintable(message));
        }
    }
}

QTEST_GUILESS_MAIN(AccountStoreTest)
#include "tst_account_store.moc"
