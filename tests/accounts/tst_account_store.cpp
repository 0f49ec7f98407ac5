// SPDX-License-Identifier: MIT

#include "accounts/account_database.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <memory>

using namespace accounts;

using namespace AccountTestSupport;

namespace {

// Strings with characters a string literal cannot carry safely.
QString withNul(const QString& before, const QString& after)
{
    // A QString carries its own length, so the NUL is an ordinary character in the middle:
    // withNul("abc", "xyz") is 7 characters long. A C string would end at the NUL and lose "xyz".
    return before + QChar(u'\0') + after;
}

QString loneHighSurrogate()
{
    // U+D83E is the first half of a UTF-16 pair; with U+DD8A after it, it would be the fox emoji,
    // U+1F98A. Alone it is not a character and has no UTF-8 form of its own, so it could not come
    // back from the database as it went in.
    return QString(QChar(char16_t(0xD83E)));
}

QString loneLowSurrogate()
{
    // U+DC00 is the first value of the range for second halves, U+DC00 to U+DFFF. Placed before
    // loneHighSurrogate() it still forms no pair, because a pair needs the high half first.
    return QString(QChar(char16_t(0xDC00)));
}

QString repeated(const QString& piece, int times)
{
    // Counts copies of the piece, not UTF-16 units: 101 copies of an emoji make 101 code points
    // but 202 QChars. The rows at the length limits depend on that difference.
    return piece.repeated(times);
}

// A hash of the password's UTF-8 bytes exactly as given, as the store made
// them before passwords were normalised.
QByteArray hashAsTyped(const QString& password, unsigned long long operations = 1)
{
    // No normalisation happens here, so "é" as one character and as e with a combining accent give
    // different bytes and hashes that do not verify against each other.
    const QByteArray bytes = password.toUtf8();
    // crypto_pwhash_STRBYTES is the library's size for the finished text, with the terminating NUL
    // included. The text holds the algorithm, costs and salt next to the hash, so nothing else has
    // to be stored to verify it.
    char out[crypto_pwhash_STRBYTES];
    // A result other than 0 means that hashing failed, for instance because the memory could not
    // be had. The caller then gets an empty array. Memory stays at the lowest limit and only the
    // passes can be chosen, so a caller that needs other memory has to hash by itself.
    if (crypto_pwhash_str(out, bytes.constData(), quint64(bytes.size()), operations,
                          PasswordHashLimits::lowest().memoryBytes) != 0)
        return {};
    return QByteArray(out);
}

// The key the first layout matched on: trimmed and case-folded, as typed.
QByteArray version1Key(const QString& email)
{
    // Without NFC, a precomposed É folds to U+00E9 while E with a combining accent folds to e
    // followed by U+0301. The two keys differ, so a UNIQUE email_key column takes both addresses
    // as two accounts.
    return email.trimmed().toCaseFolded().toUtf8();
}

QString nfc(const QString& text)
{
    // Joins a letter and its combining mark where Unicode has a single character for them, so e
    // and U+0301 become U+00E9. Some characters go the other way: U+0958 becomes two characters,
    // and the text grows.
    return text.normalized(QString::NormalizationForm_C);
}

// The key the previous version matched on: NFC, case-folded, NFC once more.
QByteArray previousKey(const QString& email)
{
    // The last NFC is needed because folding can leave a letter and a mark that now compose: J
    // with U+030C has no precomposed capital, but folds to j with U+030C, which NFC joins to
    // U+01F0. Fullwidth letters are not mapped to plain ones here, so they still give a key of
    // their own.
    return nfc(nfc(email.trimmed()).toCaseFolded()).toUtf8();
}

// Answers as the user reads them.
const QString welcomeBack = QStringLiteral("Welcome back!");
// Expected for an unknown address and a wrong password alike, so the answer does not tell which
// addresses have accounts. Texts are compared in full, and several tests spell them out again
// instead of using these constants, so a change of wording has to be made in both places.
const QString noSuchAccount = QStringLiteral("That e-mail and password do not match an account.");
const QString alreadyRegistered = QStringLiteral("This e-mail is already registered.");
const QString emailUnusable =
    QStringLiteral("The e-mail address contains a character that cannot be saved.");
const QString emailMixesAlphabets =
    QStringLiteral("The e-mail address mixes letters of different alphabets, so it could be "
                   "mistaken for another address.");
const QString emailTooLong =
    QStringLiteral("The e-mail address can be at most 254 characters long.");
const QString passwordBlank = QStringLiteral("The password needs at least one visible character.");
const QString looksLikeAnother =
    QStringLiteral("This e-mail address looks like one that is already registered, so the two "
                   "could be mistaken for each other. Please use another address.");

} // namespace

// Qt Test calls init(), one test slot with one row of its data, then cleanup(), and repeats this
// for each row. A test therefore starts with an empty folder and a new store, and no test may rely
// on accounts that another one made. Requests go through the helpers registerAccount() and
// signIn(); what reached the disk is read separately through storedAccounts() and RawConnection.
class AccountStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // A slot whose name ends in _data fills the table for the slot with the same name before the
    // suffix. The two are matched by name alone, so they must be renamed together.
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
    void registerAccount_lookalikeOfAnAccount_isThatAccountOrRefused_data();
    void registerAccount_lookalikeOfAnAccount_isThatAccountOrRefused();
    void registerAccount_wordsOfOneWritingSystem_areAccepted_data();
    void registerAccount_wordsOfOneWritingSystem_areAccepted();

    void registerAccount_hostileInput_isKeptByteForByteOrRefused_data();
    void registerAccount_hostileInput_isKeptByteForByteOrRefused();
    void signIn_nearMissOfStoredAccount_isRefused_data();
    void signIn_nearMissOfStoredAccount_isRefused();
    void signIn_accountOfThePreviousVersion_isAccepted_data();
    void signIn_accountOfThePreviousVersion_isAccepted();

    void signIn_hashFromLowerLimits_isRehashed();
    void signIn_storedHashOutsideTheLimits_isRefused_data();
    void signIn_storedHashOutsideTheLimits_isRefused();

    void olderAccount_signsInWithThePasswordItWasMadeWith_data();
    void olderAccount_signsInWithThePasswordItWasMadeWith();
    void upgrade_twoAccountsNowOfOneAddress_keepsTheOlderAndBothSignIn_data();
    void upgrade_twoAccountsNowOfOneAddress_keepsTheOlderAndBothSignIn();
    void upgrade_failingHalfway_leavesTheOldLayoutWhole();
    void upgrade_accountsThatLookAlike_allSignInAndNoNewOneJoins();

    void defaultStore_hashesWithInteractiveLimits();
    void requests_neverLogSecrets();

private:
    QString databasePath() const;
    // The lowest limits are the default because nearly every test hashes several passwords, and at
    // real costs each of them would take noticeable time and memory.
    void reopen(PasswordHashLimits limits = PasswordHashLimits::lowest());
    // Replaces the store's file with one in the first layout, holding these rows.
    void makeVersion1File(const QList<StoredAccount>& accounts, const QString& extraSql = {});
    // The same in the second layout: the table of set-aside accounts beside.
    void makeVersion2File(const QList<StoredAccount>& accounts);

    // Deletes the folder and everything in it when destroyed. It is declared before m_store, so
    // that even plain destruction of the test object, which runs in reverse order, ends the store
    // before its folder.
    std::unique_ptr<QTemporaryDir> m_folder;
    // At most one store at a time works on databasePath(). Tests that change the file by hand
    // reset this pointer first and call reopen() afterwards.
    std::unique_ptr<AccountStore> m_store;
};

// A failed check in init() makes Qt Test skip the test slot for that row, so no test runs without
// a valid folder.
void AccountStoreTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    reopen();
}

void AccountStoreTest::cleanup()
{
    // The store goes before the folder, so that the folder is not deleted under a store that still
    // works in it.
    m_store.reset();
    m_folder.reset();
}

// In folders that do not exist yet, so every test also checks that the store
// makes its folder.
QString AccountStoreTest::databasePath() const
{
    // The tests also pass this path to RawConnection and storedAccounts(), so the store and the
    // direct checks look at one and the same file.
    return m_folder->filePath(QStringLiteral("not/yet/made/accounts.sqlite3"));
}

void AccountStoreTest::reopen(PasswordHashLimits limits)
{
    // Needed although the next line replaces the pointer anyway: make_unique would build the new
    // store before the assignment destroyed the old one, and for a moment two stores would share
    // the file.
    m_store.reset();
    m_store = std::make_unique<AccountStore>(databasePath(), limits);
}

// The checks in here return from this helper only. After a failure the calling test goes on with
// whatever file there is, although Qt Test has already recorded the failure.
void AccountStoreTest::makeVersion1File(const QList<StoredAccount>& accounts,
                                        const QString& extraSql)
{
    // The store from init() is already using this path, so it has to be gone before its file is
    // removed and rebuilt.
    m_store.reset();
    // SQLite keeps unfinished or recent changes in files beside the database. A journal or log
    // left from the deleted file could be applied to the new one, so all four names are removed.
    // Removing a file that is not there just returns false, which is ignored.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(databasePath() + suffix);
    RawConnection file(databasePath());
    // user_version is the number in the file's header by which the tests tell layouts apart.
    // UNIQUE on email_key allows two accounts of one address only if their keys differ by the
    // rules of that layout, which is how the upgrade tests get such pairs into the table.
    QVERIFY(file.execute("CREATE TABLE accounts ("
                         " id INTEGER PRIMARY KEY,"
                         " name TEXT NOT NULL,"
                         " email TEXT NOT NULL,"
                         " email_key TEXT NOT NULL UNIQUE,"
                         " password_hash TEXT NOT NULL"
                         ") STRICT;"
                         "PRAGMA user_version = 1"));
    // Ids, keys and hashes go in just as given, with no check that a key fits its address. The
    // caller has to compute the key by the rule of the layout it imitates.
    for (const StoredAccount& account : accounts)
        QVERIFY(file.insertAccount(account));
    if (!extraSql.isEmpty())
        QVERIFY(file.execute(extraSql));
}

void AccountStoreTest::makeVersion2File(const QList<StoredAccount>& accounts)
{
    makeVersion1File(accounts, "CREATE TABLE displaced_accounts ("
                               " id INTEGER PRIMARY KEY,"
                               " account_id INTEGER NOT NULL,"
                               " name TEXT NOT NULL,"
                               " email TEXT NOT NULL,"
                               " email_key TEXT NOT NULL,"
                               " password_hash TEXT NOT NULL,"
                               " kept_account_id INTEGER NOT NULL,"
                               " reason TEXT NOT NULL"
                               ") STRICT;"
                               "PRAGMA user_version = 2");
}

void AccountStoreTest::signIn_afterRegistering_isAccepted_data()
{
    // Each row gives the credentials twice, as registered and as typed at sign-in. The test needs
    // both pairs to lead to the same account, so a row shows one difference that has to be
    // forgiven.
    QTest::addColumn<QString>("registeredEmail");
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("registeredPassword");
    QTest::addColumn<QString>("typedPassword");
    const QString password = "correct horse";

    QTest::newRow("same") << "ada@example.org"
                          << "ada@example.org" << password << password;
    QTest::newRow("other case") << "Ada@Example.org"
                                << "aDA@EXAMPLE.ORG" << password << password;
    // The typed address has two spaces before it and a tab after it. Trimming has to remove both
    // kinds, and the next row shows the same at registration.
    QTest::newRow("surrounding spaces") << "ada@example.org"
                                        << "  ada@example.org\t" << password << password;
    QTest::newRow("registered with spaces") << " ada@example.org "
                                            << "ada@example.org" << password << password;
    QTest::newRow("non-ASCII case")
        << u"ÉLODIE@example.org"_qs << u"élodie@EXAMPLE.org"_qs << password << password;
    // U+00E9 and e with U+0301 look the same but are different characters, and keyboards and
    // systems differ in which one they produce. Only a key made from a normalised form brings them
    // together.
    QTest::newRow("registered precomposed, typed decomposed")
        << u"\u00E9lodie@example.org"_qs << u"e\u0301lodie@example.org"_qs << password << password;
    QTest::newRow("registered decomposed, typed precomposed in upper case")
        << u"e\u0301lodie@example.org"_qs << u"\u00C9LODIE@example.org"_qs << password << password;
    // The password has three accented letters, one character each when precomposed and two each
    // when decomposed. Hashing the bytes as typed would refuse the second spelling, so both have
    // to be brought to one form before hashing.
    QTest::newRow("password registered precomposed, typed decomposed")
        << "ada@example.org"
        << "ada@example.org" << u"cr\u00E8me br\u00FBl\u00E9e"_qs
        << u"cre\u0300me bru\u0302le\u0301e"_qs;
    QTest::newRow("password registered decomposed, typed precomposed")
        << "ada@example.org"
        << "ada@example.org" << u"cre\u0300me bru\u0302le\u0301e"_qs
        << u"cr\u00E8me br\u00FBl\u00E9e"_qs;
    // No capital J with a caron exists: folding leaves j and a combining
    // caron, which only NFC makes the one letter typed at sign-in.
    QTest::newRow("registered J and combining caron, typed as the small letter")
        << u"J\u030Cones@example.org"_qs << u"\u01F0ones@example.org"_qs << password << password;
    // U+00A0 looks like a plain space and is easily typed by accident on some keyboards. The row
    // needs "correct", U+00A0, "horse" to be accepted when typed with a space, which NFC alone
    // does not give, since it leaves U+00A0 alone.
    QTest::newRow("password registered with a no-break space, typed with a plain one")
        << "ada@example.org"
        << "ada@example.org" << u"correct\u00A0horse"_qs << "correct horse";
}

void AccountStoreTest::signIn_afterRegistering_isAccepted()
{
    QFETCH(QString, registeredEmail);
    QFETCH(QString, typedEmail);
    QFETCH(QString, registeredPassword);
    QFETCH(QString, typedPassword);

    const auto registered = registerAccount(*m_store, "Ada", registeredEmail, registeredPassword);
    // The message is compared before the flag, so a failure prints the reason the store gave and
    // not merely that a flag was false.
    QCOMPARE(registered.message, QStringLiteral("Your account is ready."));
    QVERIFY(registered.accepted);

    const auto signedIn = signIn(*m_store, typedEmail, typedPassword);
    QCOMPARE(signedIn.message, QStringLiteral("Welcome back!"));
    QVERIFY(signedIn.accepted);
}

void AccountStoreTest::signIn_afterReopeningTheStore_isAccepted()
{
    // The new store shares no memory with the old one, so the sign-in after reopen() can succeed
    // only if registration wrote the account to the file.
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
    // Case is folded in addresses only. This row and the next one make sure that neither the
    // folding nor the trimming done to an e-mail is applied to a password.
    QTest::newRow("password in other case") << "ada@example.org"
                                            << "CORRECT HORSE";
    QTest::newRow("password with a trailing space") << "ada@example.org"
                                                    << "correct horse ";
    QTest::newRow("unknown e-mail") << "bob@example.org"
                                    << "correct horse";
    // Sign-up would say that the address should look like name@domain. Sign-in has to give the
    // general answer even for text that cannot be an address.
    QTest::newRow("not an e-mail") << "ada"
                                   << "correct horse";
    // Both halves are valid here, but not together. The row would catch a sign-in that accepted a
    // password belonging to some other account.
    QTest::newRow("another account's password") << "grace@example.org"
                                                << "correct horse";
    // Refused for there being no such account, not for its mixed alphabets,
    // which would say more than that.
    QTest::newRow("lookalike e-mail with a Cyrillic a")
        << u"\u0430da@example.org"_qs << "correct horse";
}

void AccountStoreTest::signIn_wrongCredentials_isRefusedWithOneMessage()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "correct horse").accepted);
    QVERIFY(registerAccount(*m_store, "Grace", "grace@example.org", "battery staple").accepted);

    const auto answer = signIn(*m_store, email, password);
    QVERIFY(!answer.accepted);
    QCOMPARE(answer.message, QStringLiteral("That e-mail and password do not match an account."));
}

void AccountStoreTest::signIn_emptyField_asksForBoth_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    QTest::newRow("no e-mail") << ""
                               << "correct horse";
    // The text is not empty, but nothing is left of it after trimming, so it has to count as a
    // missing e-mail and not as an unknown one.
    QTest::newRow("only spaces for e-mail") << "   "
                                            << "correct horse";
    QTest::newRow("no password") << "ada@example.org"
                                 << "";
}

void AccountStoreTest::signIn_emptyField_asksForBoth()
{
    QFETCH(QString, email);
    QFETCH(QString, password);

    // No account is registered in this test, so the request to fill in both fields has to come
    // from the input alone. Otherwise the general refusal would be the answer.
    const auto answer = signIn(*m_store, email, password);
    QVERIFY(!answer.accepted);
    QCOMPARE(answer.message, QStringLiteral("Please enter your e-mail and password."));
}

void AccountStoreTest::registerAccount_emailTakenInAnyForm_isAlreadyRegistered_data()
{
    QTest::addColumn<QString>("secondEmail");

    QTest::newRow("same") << "ada@example.org";
    QTest::newRow("upper case") << "ADA@EXAMPLE.ORG";
    QTest::newRow("surrounding spaces") << " \tada@example.org  ";
    QTest::newRow("non-ASCII case") << u"ADA@ÉXAMPLE.org"_qs;
    QTest::newRow("decomposed") << u"ada@e\u0301xample.org"_qs;
}

void AccountStoreTest::registerAccount_emailTakenInAnyForm_isAlreadyRegistered()
{
    QFETCH(QString, secondEmail);
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "first password").accepted);
    // Differs from the first account only in the é of the domain and has to be accepted as a
    // separate address: an accent makes a different letter, not another spelling of e.
    QVERIFY(registerAccount(*m_store, "Ada", u"ada@éxample.org"_qs, "first password").accepted);
    // Taken after both registrations and compared after the refused one, so a changed name, hash
    // or key in an existing row would show, not just an added row.
    const auto before = storedAccounts(databasePath());

    const auto answer = registerAccount(*m_store, "Impostor", secondEmail, "second password");
    QVERIFY(!answer.accepted);
    QCOMPARE(answer.message, QStringLiteral("This e-mail is already registered."));

    QCOMPARE(storedAccounts(databasePath()), before);
    // The refused attempt must not have replaced the password. The address is typed in its second
    // form, which also shows that sign-up and sign-in agree on whose address it is.
    QVERIFY(signIn(*m_store, secondEmail, "first password").accepted);
    QVERIFY(!signIn(*m_store, secondEmail, "second password").accepted);
}

void AccountStoreTest::registerAccount_invalidInput_isRefusedWithReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // Valid values for the fields a row is not about. With just one field at fault, the expected
    // message can only come from that field.
    const QString name = "Ada";
    const QString email = "ada@example.org";
    const QString password = "correct horse";

    QTest::newRow("no name") << "" << email << password << QStringLiteral("Please enter a name.");
    QTest::newRow("only spaces for name")
        << "  \t" << email << password << QStringLiteral("Please enter a name.");
    QTest::newRow("no e-mail") << name << "" << password
                               << QStringLiteral("Please enter an e-mail address.");
    QTest::newRow("only spaces for e-mail")
        << name << "   " << password << QStringLiteral("Please enter an e-mail address.");
    QTest::newRow("no password") << name << email << ""
                                 << QStringLiteral("Please enter a password.");

    QTest::newRow("no @") << name << "ada.example.org" << password
                          << QStringLiteral("The e-mail address should look like name@domain.");
    QTest::newRow("nothing before @")
        << name << "@example.org" << password
        << QStringLiteral("The e-mail address should look like name@domain.");
    QTest::newRow("nothing after @")
        << name << "ada@" << password
        << QStringLiteral("The e-mail address should look like name@domain.");
    // Trimming takes spaces from the ends only, so one before the @ stays and breaks the form of
    // the address.
    QTest::newRow("space inside") << name << "ada @example.org" << password
                                  << QStringLiteral(
                                         "The e-mail address should look like name@domain.");
    QTest::newRow("line break inside")
        << name << "ada@exa\nmple.org" << password
        << QStringLiteral("The e-mail address should look like name@domain.");

    // Invisible, so an address with one passes for the address without.
    QTest::newRow("zero-width space in e-mail")
        << name << u"ada\u200B@example.org"_qs << password
        << QStringLiteral("The e-mail address contains a character that cannot be saved.");
    QTest::newRow("byte order mark in e-mail")
        << name << u"\uFEFFada@example.org"_qs << password
        << QStringLiteral("The e-mail address contains a character that cannot be saved.");
    QTest::newRow("left-to-right mark in e-mail")
        << name << u"ada@example.org\u200E"_qs << password
        << QStringLiteral("The e-mail address contains a character that cannot be saved.");
    QTest::newRow("soft hyphen in e-mail")
        << name << u"a\u00ADda@example.org"_qs << password
        << QStringLiteral("The e-mail address contains a character that cannot be saved.");
    // Refused as broken, before NFC can make it a U+FFFD.
    QTest::newRow("lone surrogate in an e-mail without @")
        << name << "ada" + loneLowSurrogate() << password << emailUnusable;
    // The fox is a valid character, unlike the lone surrogate above, but a symbol and not a
    // letter. Addresses refuse it, while names and passwords may contain it.
    QTest::newRow("symbol in e-mail")
        << name << u"fox🦊@example.org"_qs << password << emailUnusable;
    // Whatever it comes to be, it may look like a letter already in use.
    QTest::newRow("unassigned code point in e-mail")
        << name << u"ada\u0378@example.org"_qs << password << emailUnusable;
    QTest::newRow("Hangul and Hiragana in one word, written together nowhere")
        << name << u"\uAE40\u3055\u304F\u3089@example.org"_qs << password << emailMixesAlphabets;

    QTest::newRow("name of 101") << repeated("n", 101) << email << password
                                 << QStringLiteral("The name can be at most 100 characters long.");
    // 101 emoji are 202 UTF-16 units. Together with the row of 100 emoji that has to be accepted,
    // this fixes the unit of the limit: code points, not QChars.
    QTest::newRow("name of 101 emoji")
        << repeated(u"🦊"_qs, 101) << email << password
        << QStringLiteral("The name can be at most 100 characters long.");
    // "@example.org" has 12 characters, so 243 letters before it make 255, one too many. The row
    // after it reaches the same length through NFC: 121 letters that become two characters each,
    // plus 13 more, make 242 + 13 = 255, although only 134 were typed.
    QTest::newRow("e-mail of 255")
        << name << repeated("a", 243) + "@example.org" << password
        << QStringLiteral("The e-mail address can be at most 254 characters long.");
    // Stored in NFC, where each of these letters is two characters.
    QTest::newRow("e-mail of 134 as typed, 255 once in NFC")
        << name << repeated(u"\u0958"_qs, 121) + "a@example.org" << password << emailTooLong;
    QTest::newRow("password of 7") << name << email << repeated("p", 7)
                                   << QStringLiteral("The password needs at least 8 characters.");
    // Seven keys are 14 UTF-16 units and 28 bytes in UTF-8, both above 8. The refusal therefore
    // shows that neither of those is what is counted.
    QTest::newRow("password of 7 emoji")
        << name << email << repeated(u"🔑"_qs, 7)
        << QStringLiteral("The password needs at least 8 characters.");
    QTest::newRow("password of 1025")
        << name << email << repeated("p", 1025)
        << QStringLiteral("The password can be at most 1,024 characters long.");

    // Long enough, and nothing anyone could see to type again.
    QTest::newRow("password of 8 spaces") << name << email << repeated(" ", 8) << passwordBlank;
    QTest::newRow("password of 8 zero-width spaces")
        << name << email << repeated(u"\u200B"_qs, 8) << passwordBlank;
    QTest::newRow("password of 8 ideographic spaces")
        << name << email << repeated(u"\u3000"_qs, 8) << passwordBlank;
    QTest::newRow("password of 8 Hangul fillers, letters that draw nothing")
        << name << email << repeated(u"\u3164"_qs, 8) << passwordBlank;
    // Three marks repeated three times are 9 characters. The passwords in this group all have at
    // least 8, so their length alone would pass, and the message has to come from the check for
    // something visible.
    QTest::newRow("password of interlinear annotation marks, format characters")
        << name << email << repeated(u"\uFFF9\uFFFA\uFFFB"_qs, 3) << passwordBlank;
    // Four different characters, twice, make 8. Mixing a tab, a no-break space, a direction mark
    // and a word joiner makes sure that the kinds are recognised together and not just in a
    // password made of one kind.
    QTest::newRow("password of tabs, no-break spaces, marks and joiners")
        << name << email << repeated(u"\t\u00A0\u200E\u2060"_qs, 2) << passwordBlank;
    QTest::newRow("password of 8 Braille blanks, symbols that draw nothing")
        << name << email << repeated(u"\u2800"_qs, 8) << passwordBlank;
    QTest::newRow("password of line and paragraph separators")
        << name << email << repeated(u"\u2028\u2029"_qs, 4) << passwordBlank;
    QTest::newRow("password of 8 combining marks with nothing under them")
        << name << email << repeated(u"\u0301"_qs, 8) << passwordBlank;
    QTest::newRow("password of a combining mark after a line separator")
        << name << email << repeated(u"\u2028\u0308"_qs, 4) << passwordBlank;
    // Only what can be seen counts toward the length.
    QTest::newRow("password of 7 and a zero-width space")
        << name << email << u"abcdefg\u200B"_qs
        << QStringLiteral("The password needs at least 8 characters.");
    // The Braille blank is classed as a symbol, so a count that left out only spaces and format
    // characters would arrive at 8 and accept this password.
    QTest::newRow("password of 7 and a Braille blank")
        << name << email << u"abcdefg\u2800"_qs
        << QStringLiteral("The password needs at least 8 characters.");
    QTest::newRow("password of 7 and a paragraph separator")
        << name << email << u"abcdefg\u2029"_qs
        << QStringLiteral("The password needs at least 8 characters.");
    // Unicode has no single character for q with an acute accent, so even after NFC this is 8 code
    // points. The mark has to count as part of its letter, which leaves 7.
    QTest::newRow("password of 7, one with an accent NFC cannot join to it")
        << name << email << u"abcdefq\u0301"_qs
        << QStringLiteral("The password needs at least 8 characters.");
}

void AccountStoreTest::registerAccount_invalidInput_isRefusedWithReason()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, message);

    // The store is empty before this call, so the check at the end that it is still empty shows
    // that no part of a refused account was saved.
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
    // 242 pairs of e and U+0301 are 484 characters, and 12 more for the domain make 496. In NFC
    // each pair is one character, so 242 + 12 = 254, exactly the limit. Measuring before NFC would
    // refuse the address.
    QTest::newRow("e-mail of 496 as typed, 254 once in NFC")
        << "Ada" << repeated(u"e\u0301"_qs, 242) + "@example.org"
        << "password";
    QTest::newRow("password of 8") << "Ada" << email << repeated("p", 8);
    QTest::newRow("password of 8 emoji") << "Ada" << email << repeated(u"🔑"_qs, 8);
    // The counterpart of the refused row with 7 letters and one loose accent: these are 16 code
    // points, but 8 letters as a reader counts them, which is just enough.
    QTest::newRow("password of 8, each with an accent NFC cannot join to it")
        << "Ada" << email << repeated(u"q\u0301"_qs, 8);
    QTest::newRow("password of 1024") << "Ada" << email << repeated("p", 1024);
    // 1,024 emoji are 2,048 UTF-16 units and 4,096 bytes in UTF-8. A limit or buffer measured in
    // either of those would refuse or shorten the password.
    QTest::newRow("password of 1024 emoji") << "Ada" << email << repeated(u"🔑"_qs, 1024);
}

void AccountStoreTest::registerAccount_atTheLengthLimits_isAccepted()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);

    QCOMPARE(registerAccount(*m_store, name, email, password).message,
             QStringLiteral("Your account is ready."));
    QVERIFY(signIn(*m_store, email, password).accepted);
    // chopped(1) removes one UTF-16 unit, the very end of the password. At 1,024 letters this
    // shows that the last one still counts and that the hash is not made from a shortened text.
    // For emoji it cuts a pair in half, and the lone surrogate left over has to be refused too.
    QVERIFY(!signIn(*m_store, email, password.chopped(1)).accepted);
}

void AccountStoreTest::registerAccount_lookalikeOfAnAccount_isThatAccountOrRefused_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("lookalike");
    QTest::addColumn<QString>("answer");

    const QString ada = "ada@example.org";
    // What an input method in full or half width mode types: the same
    // address to whoever typed it, so the same account.
    QTest::newRow("full width: the same address")
        << ada
        << u"\uFF41\uFF44\uFF41\uFF20\uFF45\uFF58\uFF41\uFF4D\uFF50\uFF4C\uFF45"
           u"\uFF0E\uFF4F\uFF52\uFF47"_qs
        << alreadyRegistered;
    // Two steps are needed to reach the account: U+FF21 is mapped to a plain A, and then folding
    // makes it a. Either step alone would leave a different key.
    QTest::newRow("full-width capitals: the same address")
        << ada << u"\uFF21\uFF24\uFF21@example.org"_qs << alreadyRegistered;
    // The halfwidth form is 5 characters: ka, voiced mark, i, to, voiced mark. Width mapping turns
    // each mark into the combining U+3099, and NFC then joins it to the letter before it, which
    // gives the 3 registered characters. NFC therefore has to come after the width mapping.
    QTest::newRow("halfwidth katakana, voiced marks apart: the same address")
        << u"\u30AC\u30A4\u30C9@example.jp"_qs << u"\uFF76\uFF9E\uFF72\uFF84\uFF9E@example.jp"_qs
        << alreadyRegistered;

    // Characters that draw nothing, though Unicode calls them marks or
    // letters rather than formatting.
    QTest::newRow("combining grapheme joiner: draws nothing")
        << ada << u"ada\u034F@example.org"_qs << emailUnusable;
    QTest::newRow("variation selector: draws nothing")
        << ada << u"ada\uFE0F@example.org"_qs << emailUnusable;
    QTest::newRow("Mongolian variation selector: draws nothing")
        << ada << u"ada\u180B@example.org"_qs << emailUnusable;
    QTest::newRow("Khmer inherent vowel: draws nothing")
        << ada << u"ada\u17B4@example.org"_qs << emailUnusable;
    QTest::newRow("Hangul filler: a letter that draws nothing")
        << ada << u"ada\u3164@example.org"_qs << emailUnusable;
    QTest::newRow("Hangul choseong filler: a letter that draws nothing")
        << ada << u"ada\u115F@example.org"_qs << emailUnusable;
    QTest::newRow("halfwidth Hangul filler: a letter that draws nothing")
        << ada << u"ada\uFFA0@example.org"_qs << emailUnusable;
    QTest::newRow("Braille blank: a symbol that draws nothing")
        << ada << u"ada\u2800@example.org"_qs << emailUnusable;

    // Styled twins of plain letters. No one types them by chance, so they are
    // refused rather than taken for the plain ones.
    QTest::newRow("mathematical bold letters: styled twins")
        << ada << u"\U0001D41A\U0001D41D\U0001D41A@example.org"_qs << emailUnusable;
    QTest::newRow("superscript a: a styled twin")
        << ada << u"\u1D43da@example.org"_qs << emailUnusable;
    QTest::newRow("fi ligature: two letters in one")
        << "fiona@example.org" << u"\uFB01ona@example.org"_qs << emailUnusable;

    // The two spellings look the same in most fonts, but one letter is U+0430. The message names
    // the mixture of alphabets and not the account, because this address would be refused even if
    // nobody had registered the other.
    QTest::newRow("Cyrillic a among Latin letters: another alphabet")
        << "paypal@example.org" << u"p\u0430ypal@example.org"_qs << emailMixesAlphabets;
    QTest::newRow("Greek rho for a p in the domain: another alphabet")
        << ada << u"ada@exam\u03C1le.org"_qs << emailMixesAlphabets;
    // Only the part after the last dot is mixed. The check therefore has to look at each word of
    // the domain, the last one too.
    QTest::newRow("Cyrillic o in the top-level domain: another alphabet")
        << ada << u"ada@example.\u043Erg"_qs << emailMixesAlphabets;

    // Words whose every letter is a twin of another word's, in one alphabet
    // or wholly in another: the two skeletons (UTS #39) are one.
    QTest::newRow("Cyrillic a, komi de, a: a whole word in another alphabet")
        << ada << u"\u0430\u0501\u0430@example.org"_qs << looksLikeAnother;
    QTest::newRow("Cyrillic dze, es, o, er, ie: a whole word in another alphabet")
        << "scope@example.org" << u"\u0455\u0441\u043E\u0440\u0435@example.org"_qs
        << looksLikeAnother;
    // In small letters the Cyrillic ka differs visibly from k, but the capitals look the same. The
    // addresses have to be compared in capitals as well, since case does not matter in them and
    // they may be shown that way.
    QTest::newRow("Cyrillic ka, a, u, a, ka: like kayak in capitals")
        << "kayak@example.org" << u"\u043A\u0430\u0443\u0430\u043A@example.org"_qs
        << looksLikeAnother;
    QTest::newRow("Greek omicron, nu, alpha: a whole word in another alphabet")
        << "ova@example.org" << u"\u03BF\u03BD\u03B1@example.org"_qs << looksLikeAnother;
    QTest::newRow("Armenian ho, oh, se: a whole word in another alphabet")
        << "hou@example.org" << u"\u0570\u0585\u057D@example.org"_qs << looksLikeAnother;
    QTest::newRow("Cyrillic es, o, es, o: a whole domain word in another alphabet")
        << "ada@coco.com" << u"ada@\u0441\u043E\u0441\u043E.com"_qs << looksLikeAnother;
    // Skeleton maps the small palochka to i, but its capital to l: alike in
    // capitals, as mixed case may show it.
    QTest::newRow("Cyrillic a, er, er, palochka, ie: a domain word, alike in capitals")
        << "ada@apple.com" << u"ada@\u0430\u0440\u0440\u04CF\u0435.com"_qs << looksLikeAnother;
    QTest::newRow("modifier letter apostrophe")
        << "o'brien@example.org" << u"o\u02BCbrien@example.org"_qs << looksLikeAnother;
    QTest::newRow("modifier letter prime")
        << "o'brien@example.org" << u"o\u02B9brien@example.org"_qs << looksLikeAnother;
    QTest::newRow("modifier letter vertical line")
        << "o'brien@example.org" << u"o\u02C8brien@example.org"_qs << looksLikeAnother;
    QTest::newRow("Latin small saltillo")
        << "o'brien@example.org" << u"o\uA78Cbrien@example.org"_qs << looksLikeAnother;
    QTest::newRow("modifier letter turned comma")
        << "o'brien@example.org" << u"o\u02BBbrien@example.org"_qs << looksLikeAnother;
    QTest::newRow("Latin alpha") << ada << u"\u0251d\u0251@example.org"_qs << looksLikeAnother;
    QTest::newRow("Latin script g")
        << "greg@example.org" << u"\u0261reg@example.org"_qs << looksLikeAnother;
    QTest::newRow("Latin dotless i")
        << "bill@example.org" << u"b\u0131ll@example.org"_qs << looksLikeAnother;
    QTest::newRow("digit one for l") << "bill@example.org"
                                     << "bi11@example.org" << looksLikeAnother;
    // A zero hardly looks like a small o, but b0b and bob become B0B and BOB. The comparison in
    // capitals has to catch this pair.
    QTest::newRow("digit zero for o, alike in capitals") << "bob@example.org"
                                                         << "b0b@example.org" << looksLikeAnother;
    // One letter here corresponds to two, so lookalikes cannot be found by comparing addresses of
    // equal length position by position. UTS #39 maps m to r and n, which gives both addresses the
    // same skeleton.
    QTest::newRow("r and n for m") << "modern@example.org"
                                   << "rnodern@example.org" << looksLikeAnother;
    // Han, Hiragana and Katakana are written together in Japanese, so the check for mixed
    // alphabets has nothing to say about this row and the ones after it. Only the comparison with
    // registered addresses can refuse them.
    QTest::newRow("Han power for katakana ka")
        << u"\u30AB@example.jp"_qs << u"\u529B@example.jp"_qs << looksLikeAnother;
    QTest::newRow("katakana ro for Han mouth")
        << u"\u53E3@example.jp"_qs << u"\u30ED@example.jp"_qs << looksLikeAnother;
    QTest::newRow("katakana e for Han work")
        << u"\u5DE5@example.jp"_qs << u"\u30A8@example.jp"_qs << looksLikeAnother;
    QTest::newRow("katakana ni for Han two")
        << u"\u4E8C@example.jp"_qs << u"\u30CB@example.jp"_qs << looksLikeAnother;
    QTest::newRow("hiragana he for katakana he")
        << u"\u30D8@example.jp"_qs << u"\u3078@example.jp"_qs << looksLikeAnother;
    // Drawn right to left after the digits either way, in a left-to-right
    // line.
    QTest::newRow("Hebrew letters before digits, drawn after them")
        << u"123\u05D0\u05D1@example.org"_qs << u"\u05D0\u05D1123@example.org"_qs
        << looksLikeAnother;
    // The dot of the i hides a combining dot above it.
    QTest::newRow("i and a combining dot above")
        << "ivan@example.org" << u"i\u0307van@example.org"_qs << emailUnusable;
    // A tatweel only stretches the joining line between two letters.
    QTest::newRow("Arabic tatweel inside a name")
        << u"\u0639\u0644\u064A@example.org"_qs << u"\u0639\u0640\u0644\u064A@example.org"_qs
        << emailUnusable;
}

// One look, one account: a lookalike either reaches the account it looks
// like or is refused, and never makes a second one.
void AccountStoreTest::registerAccount_lookalikeOfAnAccount_isThatAccountOrRefused()
{
    QFETCH(QString, registered);
    QFETCH(QString, lookalike);
    QFETCH(QString, answer);
    QVERIFY(registerAccount(*m_store, "Ada", registered, "first password").accepted);
    const auto before = storedAccounts(databasePath());

    const auto second = registerAccount(*m_store, "Impostor", lookalike, "second password");
    QCOMPARE(second.message, answer);
    QVERIFY(!second.accepted);
    QCOMPARE(storedAccounts(databasePath()), before);

    // Signs in with the right password of the account that the address resembles. A width variant
    // is the same address and gets in. The others have to get the general refusal, without the
    // reason that sign-up gave for them.
    const auto signedIn = signIn(*m_store, lookalike, "first password");
    QCOMPARE(signedIn.message, answer == alreadyRegistered ? welcomeBack : noSuchAccount);
}

void AccountStoreTest::registerAccount_wordsOfOneWritingSystem_areAccepted_data()
{
    QTest::addColumn<QString>("email");

    // Only letters of one word are compared: a Cyrillic name at a Latin
    // domain is plainly what it is.
    QTest::newRow("Cyrillic name at a Latin domain") << u"\u0438\u0432\u0430\u043D@example.org"_qs;
    // The dot separates two words, each in one alphabet. A check of the whole part before the @
    // would find Cyrillic and Latin together and wrongly refuse it.
    QTest::newRow("Cyrillic and Latin words of one name")
        << u"\u0438\u0432\u0430\u043D.ivanov@example.org"_qs;
    QTest::newRow("Han and Latin words") << u"\u7530\u4E2D.tanaka@example.jp"_qs;
    // Digits, punctuation and combining marks belong to every alphabet.
    QTest::newRow("Greek with a digit, a hyphen and a combining mark")
        << u"\u03B1\u0330\u03BB\u03C6\u03B1-2@example.gr"_qs;
    // Scripts that are written together, in one word.
    QTest::newRow("Japanese: Han, Hiragana, Katakana and Latin")
        << u"\u5C71\u7530\u305F\u308D\u3046\u30BF\u30ED\u30A6taro@example.jp"_qs;
    QTest::newRow("Chinese: Han, Bopomofo and Latin") << u"\u738B\u3105\u3106mei@example.tw"_qs;
    // Each of these three rows puts several scripts into a single word. They are allowed as sets
    // that belong together, while the refused row with Hangul and Hiragana shows that not just any
    // East Asian scripts may be combined.
    QTest::newRow("Korean: Hangul, Han and Latin") << u"\uAE40\u91D1kim@example.kr"_qs;
}

void AccountStoreTest::registerAccount_wordsOfOneWritingSystem_areAccepted()
{
    QFETCH(QString, email);

    QCOMPARE(registerAccount(*m_store, "Ada", email, "correct horse").message,
             QStringLiteral("Your account is ready."));
    // The address is already in NFC in each row, so the stored bytes have to equal the typed ones.
    // value(0) gives a default account if the table is empty, which makes the comparison fail
    // without reading past the end of the list.
    QCOMPARE(storedAccounts(databasePath()).value(0).email, email.toUtf8());
    QVERIFY(signIn(*m_store, email, "correct horse").accepted);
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
    // 1,048,576 characters, far beyond each limit. The rows that use it expect the ordinary
    // message about length, so huge input is refused like any other that is too long.
    const QString megabyte = repeated("x", 1 << 20);

    QTest::newRow("single quotes") << "Robert'); DROP TABLE accounts;--"
                                   << "o'brien@example.org"
                                   << "' OR '1'='1" << QString();
    // A quoted part before the @ may contain a semicolon, so this address has to be accepted and
    // kept with its quotes.
    QTest::newRow("double quotes, semicolons") << "\"; DELETE FROM accounts; --"
                                               << "\"a;b\"@example.org"
                                               << "x\";-- drop" << QString();
    // Both characters are wildcards in SQL's LIKE. An account with this address must neither match
    // others nor be matched by them, which would happen if addresses were looked up by pattern.
    QTest::newRow("percent and underscore") << "100%_"
                                            << "%_%@example.org"
                                            << "%_%_%_%_" << QString();
    // Variation selectors draw nothing: eight emoji are eight characters.
    QTest::newRow("emoji") << u"🦊 Fox"_qs << "fox@example.org"
                           << u"🔑🗝️🔑🗝️🔑🗝️🔑🗝️"_qs << QString();
    QTest::newRow("combining and bidi marks")
        << u"e\u0301 \u202Eabc"_qs << u"e\u0301@example.org"_qs << u"\u202Epassword"_qs
        << QString();
    // The hyphen after \x7f is needed: c is a hexadecimal digit, so without it the escape would
    // read on into the word "control". Of the 14 characters 3 are control characters, and the 11
    // visible ones satisfy the minimum of 8.
    QTest::newRow("control characters")
        << "tab\tline\nbreak" << email << QString("\x01\x1b[0m\x7f-control") << QString();
    // The name is stored with its spaces, although a name of nothing but spaces is refused. In the
    // password the spaces are part of the secret.
    QTest::newRow("spaces around name and password")
        << "  Ada  " << email << "  correct horse  " << QString();
    // U+FFFE and U+FFFF are set aside by Unicode as noncharacters, but unlike lone surrogates they
    // have a valid UTF-8 form and can be stored and read back unchanged. That is why they are
    // accepted.
    QTest::newRow("noncharacter") << u"\uFFFF"_qs << email << u"\uFFFE\uFFFF"_qs.repeated(4)
                                  << QString();

    QTest::newRow("NUL in name") << withNul("abc", "xyz") << email << password
                                 << QStringLiteral(
                                        "The name contains a character that cannot be saved.");
    QTest::newRow("NUL in e-mail")
        << name << withNul("ada@example.org", "evil") << password
        << QStringLiteral("The e-mail address contains a character that cannot be saved.");
    // With its NUL the password has 7 characters, which is too short as well. The expected message
    // is the one about the character, so that check has to come before the one for length.
    QTest::newRow("NUL in password")
        << name << email << withNul("abc", "xyz")
        << QStringLiteral("The password contains a character that cannot be saved.");
    QTest::newRow("lone high surrogate in name")
        << "Ada" + loneHighSurrogate() << email << password
        << QStringLiteral("The name contains a character that cannot be saved.");
    QTest::newRow("lone low surrogate in e-mail")
        << name << loneLowSurrogate() + email << password
        << QStringLiteral("The e-mail address contains a character that cannot be saved.");
    // Both halves of a pair are present, but the wrong way round, so they do not make a character.
    // A check that only counted halves would miss it.
    QTest::newRow("reversed surrogate pair in password")
        << name << email << loneLowSurrogate() + loneHighSurrogate()
        << QStringLiteral("The password contains a character that cannot be saved.");
    QTest::newRow("1 MB name") << megabyte << email << password
                               << QStringLiteral("The name can be at most 100 characters long.");
    QTest::newRow("1 MB e-mail") << name << megabyte + "@example.org" << password
                                 << QStringLiteral(
                                        "The e-mail address can be at most 254 characters long.");
    QTest::newRow("1 MB password")
        << name << email << megabyte
        << QStringLiteral("The password can be at most 1,024 characters long.");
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
    // Makes sure that the snapshot really holds the two accounts. If reading had failed and given
    // nothing, the later comparison with it would say little.
    QCOMPARE(before.size(), 2);

    const auto answer = registerAccount(*m_store, name, email, password);
    const auto after = storedAccounts(databasePath());
    // Checked before the two outcomes part, because the accounts already there have to stay
    // unchanged whether the new one is accepted or refused. A name such as the one with DROP TABLE
    // would show here if it were run as SQL.
    QCOMPARE(after.mid(0, 2), before);
    if (!refusal.isEmpty()) {
        QCOMPARE(answer.message, refusal);
        QVERIFY(!answer.accepted);
        QCOMPARE(after.size(), 2);
        // Signing in with refused input has to fail as well. Cutting an address at its NUL or
        // replacing a broken character must not lead to an account.
        QVERIFY(!signIn(*m_store, email, password).accepted);
        return;
    }
    QCOMPARE(answer.message, QStringLiteral("Your account is ready."));
    // Has to come before the lines that read after[2], which would be out of range if the account
    // were missing.
    QCOMPARE(after.size(), 3);
    QCOMPARE(after[2].name, name.toUtf8());
    // E-mail addresses are kept in NFC, names exactly as typed.
    QCOMPARE(after[2].email, email.trimmed().normalized(QString::NormalizationForm_C).toUtf8());
    QVERIFY(signIn(*m_store, email, password).accepted);
    // One more character at the end has to make the password wrong. A comparison that stopped
    // early, at a control character for example, would still accept it.
    QVERIFY(!signIn(*m_store, email, password + "x").accepted);
    QVERIFY(signIn(*m_store, "grace@example.org", "battery staple").accepted);
}

void AccountStoreTest::signIn_nearMissOfStoredAccount_isRefused_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    const QString email = "ada@example.org";
    // Up to the NUL this is the correct password, "abcdefgh". Code that passed it on as a C string
    // would hash only those 8 characters and accept it.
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
    QCOMPARE(answer.message, QStringLiteral("That e-mail and password do not match an account."));
}

void AccountStoreTest::signIn_accountOfThePreviousVersion_isAccepted_data()
{
    QTest::addColumn<QString>("storedEmail"); // in NFC
    QTest::addColumn<QString>("typedEmail");
    QTest::addColumn<QString>("hashedFrom");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QString>("laterPassword"); // signs in too once it is rehashed
    QTest::addColumn<bool>("accepted");

    const QString ada = "ada@example.org";
    // The previous version hashed NFC with every space as typed.
    QTest::newRow("password with a no-break space")
        << ada << ada << u"correct\u00A0horse"_qs << u"correct\u00A0horse"_qs << "correct horse"
        << true;
    // Differs from the stored password in its last letter only. Trying older ways of hashing must
    // not make a wrong password pass. laterPassword is empty because a refused row does not use
    // it.
    QTest::newRow("password with a no-break space, wrong")
        << ada << ada << u"correct\u00A0horse"_qs << u"correct\u00A0horsy"_qs << QString() << false;
    // The hash was made from the precomposed form with its no-break space, and the typed text is
    // decomposed. NFC without any change to the space is the form that verifies. After the rehash
    // a plain space has to work as well.
    QTest::newRow("password with a no-break space, typed decomposed")
        << ada << ada << u"caf\u00E9\u00A0au lait"_qs << u"cafe\u0301\u00A0au lait"_qs
        << u"caf\u00E9 au lait"_qs << true;
    // The first version hashed the password exactly as typed.
    QTest::newRow("password with a no-break space, decomposed, hashed as typed")
        << ada << ada << u"cafe\u0301\u00A0au lait"_qs << u"cafe\u0301\u00A0au lait"_qs
        << u"caf\u00E9 au lait"_qs << true;

    // Earlier versions limited the address as typed and stored its NFC
    // form, here 256 characters.
    const QString longTyped = repeated(u"\u0958"_qs, 122) + "@example.org";
    // 122 letters of two characters each plus 12 make 244 + 12 = 256, above the limit of 254 that
    // sign-up applies to the NFC form. The limit must not be applied at sign-in, or the owner
    // would be locked out.
    QTest::newRow("address longer than the limit once in NFC")
        << nfc(longTyped) << longTyped << "correct horse"
        << "correct horse"
        << "correct horse" << true;
    QTest::newRow("address with a combining grapheme joiner, now refused at sign-up")
        << u"ada\u034F@example.org"_qs << u"ada\u034F@example.org"_qs << "correct horse"
        << "correct horse"
        << "correct horse" << true;
}

void AccountStoreTest::signIn_accountOfThePreviousVersion_isAccepted()
{
    QFETCH(QString, storedEmail);
    QFETCH(QString, typedEmail);
    QFETCH(QString, hashedFrom);
    QFETCH(QString, typedPassword);
    QFETCH(QString, laterPassword);
    QFETCH(bool, accepted);
    // Registering through the store makes sure that the file and its tables exist before the old
    // account is inserted directly. It also leaves a second account there, so the old one is not
    // found merely for being alone.
    QVERIFY(registerAccount(*m_store, "Grace", "grace@example.org", "battery staple").accepted);
    m_store.reset();
    // The row goes past the store, with the key and hash the earlier rules would have given it.
    // Registering it normally would apply today's rules, and for the addresses that are refused
    // now it would not work at all.
    QVERIFY(RawConnection(databasePath())
                .insertAccount({7, "Old", storedEmail.toUtf8(), previousKey(storedEmail),
                                hashAsTyped(hashedFrom)}));
    reopen();

    QCOMPARE(signIn(*m_store, typedEmail, typedPassword).message,
             accepted ? welcomeBack : noSuchAccount);
    // The first sign-in has to replace the old hash with one made by today's rules. This second
    // attempt uses a spelling that the old hash may not have matched, so it shows that the new
    // hash was saved.
    if (accepted)
        QCOMPARE(signIn(*m_store, typedEmail, laterPassword).message, welcomeBack);
}

void AccountStoreTest::signIn_hashFromLowerLimits_isRehashed()
{
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "correct horse").accepted);
    const QByteArray oldHash = storedAccounts(databasePath()).value(0).passwordHash;
    const PasswordHashLimits lowest = PasswordHashLimits::lowest();
    // Both costs are raised above those of the store that made the first hash. The salt and costs
    // are part of the hash text, so the old one still verifies under the new limits.
    const PasswordHashLimits higher{lowest.operations + 1, lowest.memoryBytes * 2};
    // Checks the setup: the library has to regard the old hash as outdated for the higher limits.
    // Otherwise there would be nothing to renew and the test would show nothing.
    QVERIFY(crypto_pwhash_str_needs_rehash(oldHash.constData(), higher.operations,
                                           higher.memoryBytes) != 0);

    reopen(higher);
    QVERIFY(signIn(*m_store, "ada@example.org", "correct horse").accepted);

    const QByteArray newHash = storedAccounts(databasePath()).value(0).passwordHash;
    QCOMPARE_NE(newHash, oldHash);
    // Zero means that the costs in the new hash are exactly those asked for. Comparing the texts
    // alone would not show this, because a new salt changes the text even at the old costs.
    QCOMPARE(
        crypto_pwhash_str_needs_rehash(newHash.constData(), higher.operations, higher.memoryBytes),
        0);
    // The earlier sign-in verified the old hash, so this is the first use of the new one. The
    // wrong password after it makes sure that the renewed hash does not accept everything.
    QVERIFY(signIn(*m_store, "ada@example.org", "correct horse").accepted);
    QVERIFY(!signIn(*m_store, "ada@example.org", "wrong horse").accepted);
}

void AccountStoreTest::signIn_storedHashOutsideTheLimits_isRefused_data()
{
    QTest::addColumn<int>("passes");    // of a real hash of the right password
    QTest::addColumn<int>("memoryMiB"); // 0: the lowest limit
    QTest::addColumn<bool>("argon2i");  // made with Argon2i rather than Argon2id
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to"); // then edited so
    QTest::addColumn<bool>("accepted");

    // Edited costs: verifying them would hang the worker, and with it quitting.
    QTest::newRow("absurd passes")
        << 1 << 0 << false << QByteArray(",t=1,") << QByteArray(",t=4294967295,") << false;
    // Made at the lowest limit, the hash says m=8, which is 8 KiB. The edit claims 2^32 - 1 KiB,
    // about 4 TiB, so the costs have to be read from the text and refused before any attempt to
    // verify.
    QTest::newRow("absurd memory")
        << 1 << 0 << false << QByteArray("m=8,") << QByteArray("m=4294967295,") << false;
    QTest::newRow("many lanes") << 1 << 0 << false << QByteArray(",p=1$") << QByteArray(",p=255$")
                                << false;
    QTest::newRow("not a hash") << 1 << 0 << false << QByteArray("$argon2id$")
                                << QByteArray("$plain$") << false;
    // Room for hashes made after the limits are raised, and no more: four
    // times the shipped passes and memory (a hash edited to 4 GiB would take
    // 16 s and 4 GB for each sign-in).
    QTest::newRow("passes just above the ceiling")
        << 9 << 0 << false << QByteArray() << QByteArray() << false;
    // The library's interactive limits are 2 passes and 64 MiB, and four times that is 8 passes
    // and 256 MiB. Pairs of rows on each side, 8 and 9 passes, 256 and 257 MiB, show that the
    // ceiling itself is still allowed.
    QTest::newRow("passes at the ceiling")
        << 8 << 0 << false << QByteArray() << QByteArray() << true;
    QTest::newRow("memory just above the ceiling")
        << 1 << 257 << false << QByteArray() << QByteArray() << false;
    QTest::newRow("memory at the ceiling")
        << 1 << 256 << false << QByteArray() << QByteArray() << true;
    // The right password, in another algorithm than the store makes.
    QTest::newRow("Argon2i") << 1 << 0 << true << QByteArray() << QByteArray() << false;
}

void AccountStoreTest::signIn_storedHashOutsideTheLimits_isRefused()
{
    QFETCH(int, passes);
    QFETCH(int, memoryMiB);
    QFETCH(bool, argon2i);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, accepted);
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "correct horse").accepted);
    QByteArray hash;
    // hashAsTyped() makes only Argon2id hashes at the lowest memory. A row that needs more memory
    // or the other algorithm is hashed here directly.
    if (argon2i || memoryMiB != 0) {
        const QByteArray password = "correct horse";
        // A shift by 20 turns MiB into bytes: 256 becomes 268,435,456. The cast comes first so
        // that the shift is done in the wider type.
        const std::size_t memory = memoryMiB != 0 ? std::size_t(memoryMiB) << 20
                                                  : PasswordHashLimits::lowest().memoryBytes;
        char out[crypto_pwhash_STRBYTES];
        const auto make = argon2i ? &crypto_pwhash_argon2i_str : &crypto_pwhash_str;
        // Argon2i needs at least 3 passes in this library, so the row's own number is not used for
        // it. With fewer, the call would fail and there would be no hash to test.
        QCOMPARE(make(out, password.constData(), quint64(password.size()),
                      argon2i ? 3 : quint64(passes), memory),
                 0);
        hash = QByteArray(out);
    } else {
        hash = hashAsTyped("correct horse", quint64(passes));
    }
    // An edit that found nothing to replace would leave a good hash, and the row would test the
    // wrong thing. Rows with an empty "from" pass this check and keep the hash as it was made.
    QVERIFY(hash.contains(from));
    hash.replace(from, to);
    m_store.reset();
    // There is one account in this file, so the UPDATE needs no WHERE. The hash can stand between
    // single quotes, because neither the library's text nor the edits contain one.
    QVERIFY(RawConnection(databasePath())
                .execute("UPDATE accounts SET password_hash = '" + hash + "'"));
    reopen();

    const auto answer = signIn(*m_store, "ada@example.org", "correct horse");
    QCOMPARE(answer.message,
             accepted ? "Welcome back!" : "That e-mail and password do not match an account.");
    QCOMPARE(answer.accepted, accepted);
}

void AccountStoreTest::olderAccount_signsInWithThePasswordItWasMadeWith_data()
{
    QTest::addColumn<QString>("madeWith");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");

    // Two characters, where sign-up asks for at least 8. Limits on new passwords must not be
    // applied at sign-in, or accounts made before the limits could not be used any more.
    QTest::newRow("shorter than sign-up now allows") << "pw"
                                                     << "pw" << true;
    QTest::newRow("decomposed, hashed as typed")
        << u"cafe\u0301 au lait"_qs << u"cafe\u0301 au lait"_qs << true;
    QTest::newRow("decomposed, hashed as typed, wrong")
        << u"cafe\u0301 au lait"_qs << u"cafe\u0301 au thé"_qs << false;
    // Here the stored hash already is that of the NFC form, and the typed password is decomposed.
    // It matches only after normalising, the opposite of the first decomposed row, which matches
    // only as typed.
    QTest::newRow("precomposed") << u"caf\u00E9 au lait"_qs << u"cafe\u0301 au lait"_qs << true;
}

void AccountStoreTest::olderAccount_signsInWithThePasswordItWasMadeWith()
{
    QFETCH(QString, madeWith);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // The key is built by the first layout's rule, and reopen() then has to upgrade the file
    // before the account can be found.
    makeVersion1File(
        {{7, "Old", "old@example.org", version1Key("old@example.org"), hashAsTyped(madeWith)}});
    reopen();

    const auto answer = signIn(*m_store, "old@example.org", typed);
    QCOMPARE(answer.message,
             accepted ? QStringLiteral("Welcome back!")
                      : QStringLiteral("That e-mail and password do not match an account."));
    if (!accepted)
        return;
    // Rehashed from the NFC form, so either spelling signs in from now on.
    const QString nfc = typed.normalized(QString::NormalizationForm_C);
    // NFD splits each accented letter, so this and the NFC form are the two usual ways to type the
    // same password. For "pw" they are identical, and the checks simply repeat the sign-in.
    const QString nfd = typed.normalized(QString::NormalizationForm_D);
    QVERIFY(signIn(*m_store, "old@example.org", nfc).accepted);
    QVERIFY(signIn(*m_store, "old@example.org", nfd).accepted);
    QVERIFY(!signIn(*m_store, "old@example.org", nfc + "x").accepted);
}

void AccountStoreTest::upgrade_twoAccountsNowOfOneAddress_keepsTheOlderAndBothSignIn_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("younger");
    QTest::addColumn<QString>("key"); // the one both map to now
    // Layout 2 only: an account the upgrade to it set aside, which maps to
    // the same address now.
    QTest::addColumn<QString>("setAsideBefore");

    // The first layout matched addresses as typed, the second in NFC; today
    // they are width-mapped as well.
    QTest::newRow("layout 1: precomposed, then decomposed")
        << 1 << u"\u00C9lodie@example.org"_qs << u"E\u0301lodie@example.org"_qs
        << u"\u00E9lodie@example.org"_qs << QString();
    QTest::newRow("layout 2: plain, then fullwidth")
        << 2 << "ada@example.org" << u"\uFF41\uFF44\uFF41@example.org"_qs << "ada@example.org"
        << u"\uFF21\uFF24\uFF21@example.org"_qs;
    // Here the older account is the one whose key has to change, from the fullwidth form to the
    // one the younger account already holds. An upgrade that rewrote keys one by one, without
    // first dealing with the younger row, would run into the UNIQUE column.
    QTest::newRow("layout 2: fullwidth at sign, then plain")
        << 2 << u"Grace\uFF20Example.org"_qs << "grace@example.org"
        << "grace@example.org" << u"\uFF47race@example.org"_qs;
}

void AccountStoreTest::upgrade_twoAccountsNowOfOneAddress_keepsTheOlderAndBothSignIn()
{
    QFETCH(int, layout);
    QFETCH(QString, older);
    QFETCH(QString, younger);
    QFETCH(QString, key);
    QFETCH(QString, setAsideBefore);
    // Keys have to follow the rule of the layout being imitated. Under today's rule the two
    // addresses would share a key, and the old table would not accept the second row.
    const auto keyThen = [layout](const QString& email) {
        return layout == 1 ? version1Key(email) : previousKey(email);
    };
    // The older of two accounts is the one with the lower id, 3 against 8. Bob, with id 5,
    // collides with nobody and has to come through untouched, although his row lies between the
    // other two.
    const QList<StoredAccount> old = {
        {3, "First", older.toUtf8(), keyThen(older), hashAsTyped("first password")},
        {5, "Bob", "bob@example.org", keyThen("bob@example.org"), hashAsTyped("bob password")},
        {8, "Second", younger.toUtf8(), keyThen(younger), hashAsTyped("second password")},
    };
    if (layout == 1)
        makeVersion1File(old);
    else
        makeVersion2File(old);
    if (!setAsideBefore.isEmpty()) {
        RawConnection file(databasePath());
        // Account 2 is not in the accounts table any more; this row is all that is left of it.
        // kept_account_id 3 points to the account that holds its address, so the new upgrade has
        // to carry the link on and give the row a new key.
        QVERIFY(file.execute(QString("INSERT INTO displaced_accounts (account_id, name, email,"
                                     " email_key, password_hash, kept_account_id, reason)"
                                     " VALUES (2, 'Earlier', '%1', '%2', '%3', 3, 'earlier')")
                                 .arg(setAsideBefore, QString::fromUtf8(keyThen(setAsideBefore)),
                                      QString::fromUtf8(hashAsTyped("earlier password")))));
    }
    // Has to come before reopen(), which sets off the upgrade. Qt Test fails the test if an
    // announced message does not appear, so this line is also the check that the warning is
    // written, with the right two ids.
    QTest::ignoreMessage(QtWarningMsg,
                         "account 8 set aside in displaced_accounts: its e-mail address is that "
                         "of the older account 3; it still signs in with its own password");
    reopen();

    // Address and password are crossed on purpose, here and in the next line. Both spellings now
    // lead to the same key, and the password decides which of the accounts behind it is meant.
    QCOMPARE(signIn(*m_store, younger, "first password").message, "Welcome back!");
    QCOMPARE(signIn(*m_store, older, "second password").message, "Welcome back!");
    QCOMPARE(signIn(*m_store, younger, "third password").message,
             "That e-mail and password do not match an account.");
    QCOMPARE(signIn(*m_store, "bob@example.org", "bob password").message, "Welcome back!");
    // An account set aside by an earlier upgrade has to keep working after this one, next to the
    // account that was set aside just now.
    if (!setAsideBefore.isEmpty())
        QCOMPARE(signIn(*m_store, older, "earlier password").message, "Welcome back!");
    QCOMPARE(registerAccount(*m_store, "Third", younger, "third password").message,
             "This e-mail is already registered.");

    const auto accounts = storedAccounts(databasePath());
    // Counts the accounts table only: 3 and 5 stay, and 8 has moved to displaced_accounts. It has
    // to precede the lines that index into the list.
    QCOMPARE(accounts.size(), 2);
    QCOMPARE(accounts[0].id, 3);
    QCOMPARE(accounts[0].emailKey, key.toUtf8());
    QCOMPARE(accounts[1].id, 5);
    RawConnection file(databasePath());
    QCOMPARE(file.value("PRAGMA user_version"),
             QByteArray::number(AccountDatabase::schemaVersion()));
    QCOMPARE(file.value("SELECT count(*) FROM displaced_accounts WHERE account_id = 8"), "1");
    QCOMPARE(file.value("SELECT account_id || ' ' || kept_account_id || ' ' || name"
                        " FROM displaced_accounts WHERE account_id = 8"),
             "8 3 Second");
    // Address and hash are compared with what went in. Only the key may change, so the owner's own
    // spelling and password survive the move.
    QCOMPARE(file.value("SELECT email FROM displaced_accounts WHERE account_id = 8"), old[2].email);
    // With DISTINCT, several rows of one key give a single value, and different keys would give a
    // list with commas. Equality with the kept account's key therefore shows that each set-aside
    // row, including an earlier one, has the new key.
    QCOMPARE(file.value("SELECT group_concat(DISTINCT email_key) FROM displaced_accounts"),
             accounts[0].emailKey);
    QCOMPARE(file.value("SELECT password_hash FROM displaced_accounts WHERE account_id = 8"),
             old[2].passwordHash);
    // The upgrade leaves no journal or log behind.
    QCOMPARE(storeFiles(QFileInfo(databasePath()).path()), QStringList{"accounts.sqlite3"});
}

void AccountStoreTest::upgrade_failingHalfway_leavesTheOldLayoutWhole()
{
    // In the first layout this address has a decomposed key, which the upgrade has to rewrite in
    // NFC. That makes sure there is a key to change and thus something for the trigger to stop.
    const QString decomposed = u"e\u0301lodie@example.org"_qs;
    const QList<StoredAccount> old = {
        {1, "Elodie", decomposed.toUtf8(), version1Key(decomposed), hashAsTyped("first password")},
        {2, "Bob", "bob@example.org", version1Key("bob@example.org"), hashAsTyped("bob password")},
    };
    // Lets the keys be parked, then stops the upgrade when they are given
    // their new form.
    makeVersion1File(old, "CREATE TRIGGER stop BEFORE UPDATE OF email_key ON accounts"
                          " WHEN NEW.email_key LIKE '%@%'"
                          " BEGIN SELECT RAISE(ABORT, 'stopped'); END");
    reopen();

    // Bob's own row has nothing wrong with it, but a store whose upgrade failed must not work on
    // the old layout as if it were the new one, so even the correct password is refused.
    QVERIFY(!signIn(*m_store, "bob@example.org", "bob password").accepted);
    m_store.reset();
    // Compares ids, names, addresses, keys and hashes with the rows put in. Keys parked before the
    // trigger fired have to be back, which needs the whole upgrade to be one transaction.
    QCOMPARE(storedAccounts(databasePath()), old);
    RawConnection file(databasePath());
    // The version and the new table belong to the same transaction as the rows. A version already
    // raised would keep the next start from trying the upgrade again.
    QCOMPARE(file.value("PRAGMA user_version"), "1");
    QCOMPARE(file.value("SELECT count(*) FROM sqlite_schema WHERE name = 'displaced_accounts'"),
             "0");
}

namespace {

// The columns of the accounts table as PRAGMA table_info gives them.
QByteArray accountColumns(RawConnection& file)
{
    // "notnull" is quoted because it is also a keyword in SQLite. coalesce() is needed because
    // joining text with NULL gives NULL, and group_concat() leaves NULLs out: a column without a
    // default value would vanish from the list.
    return file.value("SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' ||"
                      " coalesce(dflt_value, '-') || ' ' || pk, ', ')"
                      " FROM pragma_table_info('accounts')");
}

} // namespace

// Accounts made before addresses were compared by their look keep signing in
// though they look alike; a new lookalike of them is refused.
void AccountStoreTest::upgrade_accountsThatLookAlike_allSignInAndNoNewOneJoins()
{
    // Three Cyrillic letters that look like "ada". They are small letters already and in NFC, so
    // the address serves as its own key in the table below.
    const QString cyrillicAda = u"\u0430\u0501\u0430@example.org"_qs;
    const QList<StoredAccount> old = {
        {3, "Ada", "ada@example.org", "ada@example.org", hashAsTyped("first password")},
        {4, "Impostor", cyrillicAda.toUtf8(), cyrillicAda.toUtf8(), hashAsTyped("second password")},
        {5, "Bob", "bob@example.org", "bob@example.org", hashAsTyped("bob password")},
    };
    makeVersion1File(old, "CREATE TABLE displaced_accounts ("
                          " id INTEGER PRIMARY KEY,"
                          " account_id INTEGER NOT NULL,"
                          " name TEXT NOT NULL,"
                          " email TEXT NOT NULL,"
                          " email_key TEXT NOT NULL,"
                          " password_hash TEXT NOT NULL,"
                          " kept_account_id INTEGER NOT NULL,"
                          " reason TEXT NOT NULL"
                          ") STRICT;"
                          "PRAGMA user_version = 3");
    reopen();

    QCOMPARE(signIn(*m_store, "ada@example.org", "first password").message, welcomeBack);
    QCOMPARE(signIn(*m_store, cyrillicAda, "second password").message, welcomeBack);
    QCOMPARE(signIn(*m_store, "bob@example.org", "bob password").message, welcomeBack);
    // Spelled with the Latin alpha, this address resembles both old accounts. That two accounts
    // already share a look must not make room for a third.
    QCOMPARE(registerAccount(*m_store, "Third", u"\u0251d\u0251@example.org"_qs, "third password")
                 .message,
             looksLikeAnother);
    // An address that looks like no other has to be accepted still, so the refusal before it is
    // not simply a store that refuses everyone.
    QCOMPARE(registerAccount(*m_store, "Grace", "grace@example.org", "grace password").message,
             QStringLiteral("Your account is ready."));
    // Only the first three rows are compared, because Grace was added after them.
    QCOMPARE(storedAccounts(databasePath()).mid(0, 3), old);

    RawConnection file(databasePath());
    QCOMPARE(file.value("PRAGMA user_version"),
             QByteArray::number(AccountDatabase::schemaVersion()));
    QCOMPARE(file.value("SELECT count(DISTINCT look_key) FROM accounts WHERE id IN (3, 4)"), "1");
    // Bob's key has to differ from that of account 3. Without this check, an upgrade that gave all
    // accounts the same look key would pass the line above.
    QCOMPARE(file.value("SELECT count(DISTINCT look_key) FROM accounts WHERE id IN (3, 5)"), "2");
    QCOMPARE(file.value("SELECT count(*) FROM accounts WHERE look_key = ''"), "0");
    // SQLite lists the index it creates for a UNIQUE column without any SQL text, so the condition
    // leaves it out. The inner query sorts the names, since the expected text depends on their
    // order.
    QCOMPARE(file.value("SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema"
                        " WHERE type = 'index' AND sql IS NOT NULL ORDER BY name)"),
             "accounts_by_capitals_look_key,accounts_by_look_key");
    // The upgraded table is the one a new file gets.
    const QByteArray upgraded = accountColumns(file);
    // The folder is declared before the store and the connection in it. Locals are destroyed in
    // reverse order, so both are gone before the folder is deleted.
    QTemporaryDir otherFolder;
    AccountStore fresh(otherFolder.filePath("accounts.sqlite3"), PasswordHashLimits::lowest());
    // Waiting for a finished registration makes sure that the new file and its table exist before
    // they are read directly.
    QVERIFY(registerAccount(fresh, "Ada", "ada@example.org", "first password").accepted);
    RawConnection freshFile(otherFolder.filePath("accounts.sqlite3"));
    // Compares names, types, NOT NULL, defaults and key columns, in order. A column added in a new
    // layout has to be added the same way to the upgrade and to the creation of a new file.
    QCOMPARE(accountColumns(freshFile), upgraded);
}

void AccountStoreTest::defaultStore_hashesWithInteractiveLimits()
{
    m_store.reset();
    // No limits are passed, unlike in reopen(), so this is the store as an application gets it by
    // default.
    m_store = std::make_unique<AccountStore>(databasePath());
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "correct horse").accepted);

    const QByteArray hash = storedAccounts(databasePath()).value(0).passwordHash;
    QVERIFY(hash.startsWith("$argon2id$"));
    // Zero means that the hash carries exactly these costs, neither lower nor higher. It would
    // catch the low limits of the tests becoming the default.
    QCOMPARE(crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                            crypto_pwhash_MEMLIMIT_INTERACTIVE),
             0);
}

namespace {

// Kept outside the test class because a Qt message handler is a plain function and cannot carry an
// object with it. The test clears the list before it starts to collect.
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
    // Replaces the handler of Qt Test for the length of the requests, so their messages go to the
    // list and not to the test's output. The old one is kept to be put back afterwards.
    const auto previousHandler = qInstallMessageHandler(captureMessage);

    registerAccount(*m_store, "Ada", email, password);
    // The same address in capitals, so that a refusal for a taken address is among the requests.
    // The calls together cover a new account, a taken one, a wrong password, an unknown address
    // and a successful sign-in.
    registerAccount(*m_store, "Ada", email.toUpper(), password);
    signIn(*m_store, email, "wrong-secret");
    signIn(*m_store, "nobody.secret@example.org", password);
    signIn(*m_store, email, password);
    // The hash is looked for in the messages too, since it would let someone try passwords without
    // the store.
    const QByteArray hash = storedAccounts(databasePath()).value(0).passwordHash;
    {
        // A store that cannot be used is where diagnostics are written.
        QFile blocker(m_folder->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a database, just some bytes that are long enough to be read");
        blocker.close();
        // The file exists but is not an SQLite database, so opening the store has to fail. The
        // block ends the broken store while messages are still being collected, which includes any
        // written when it closes.
        AccountStore broken(m_folder->filePath("blocker"), PasswordHashLimits::lowest());
        registerAccount(broken, "Ada", email, password);
        signIn(broken, email, password);
    }
    qInstallMessageHandler(previousHandler);

    // An empty hash would be found in every message, because each text contains the empty one.
    // This check gives the real cause before the loop can fail for that reason.
    QVERIFY(!hash.isEmpty());
    // Without any message the loop below would have nothing to look at and the test would pass
    // without having checked anything.
    QVERIFY2(!capturedMessages.isEmpty(), "the unusable store should have said why");
    for (const QString& message : std::as_const(capturedMessages)) {
        for (const QString& secret : {email, password, QString("wrong-secret"),
                                      QString("nobody.secret"), QString::fromLatin1(hash)}) {
            // Case is ignored because one request sent the address in capitals, and a message
            // might repeat it that way. On failure the whole message is printed, to show where it
            // came from.
            QVERIFY2(!message.contains(secret, Qt::CaseInsensitive), qPrintable(message));
        }
    }
}

// Creates a QCoreApplication without a GUI, so the tests run on machines without a display. The
// moc file is included after it because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(AccountStoreTest)
#include "tst_account_store.moc"
