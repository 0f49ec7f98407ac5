// SPDX-License-Identifier: MIT

#include "accounts/account_input.h"

#include <QTest>

using namespace accounts;

namespace {

// Takes the length from the secret itself rather than looking for a terminator, so a NUL inside a
// form would show up in the comparison instead of cutting the string short.
QString text(const SecretBytes& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

class AccountInputTest : public QObject
{
    Q_OBJECT

private slots:
    void checkSignIn_passwordForms_eachTriedOnce_data();
    void checkSignIn_passwordForms_eachTriedOnce();
    void emailKey_ofTypedOrStoredAddress_isTheKeyOfItsAccount_data();
    void emailKey_ofTypedOrStoredAddress_isTheKeyOfItsAccount();
    void lookKeys_ofTwoAddresses_matchOnlyWhenTheyLookAlike_data();
    void lookKeys_ofTwoAddresses_matchOnlyWhenTheyLookAlike();
};

// The list in olderForms holds the forms in the order they must be offered, without any that
// equals the password or another older form. Plain ASCII text therefore expects an empty list.
void AccountInputTest::checkSignIn_passwordForms_eachTriedOnce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("olderForms");

    QTest::newRow("plain") << "correct horse"
                           << "correct horse" << QStringList();
    QTest::newRow("no-break space: in NFC already, so one older form")
        << u"correct\u00A0horse"_qs << "correct horse" << QStringList{u"correct\u00A0horse"_qs};
    QTest::newRow("decomposed: its NFC form is the new one")
        << u"cafe\u0301 au lait"_qs << u"caf\u00E9 au lait"_qs
        << QStringList{u"cafe\u0301 au lait"_qs};
    // NFC composes e and U+0301 into U+00E9 but leaves U+00A0 alone, and the new form also turns
    // that into a plain space. That makes three different strings here, so two older ones.
    QTest::newRow("decomposed with a no-break space: NFC, then as typed")
        << u"cafe\u0301\u00A0au lait"_qs << u"caf\u00E9 au lait"_qs
        << QStringList{u"caf\u00E9\u00A0au lait"_qs, u"cafe\u0301\u00A0au lait"_qs};
    // NFC changes neither space, so typed and NFC forms coincide and count once. The leading space
    // stays, since passwords are not trimmed.
    QTest::newRow("ideographic and thin spaces")
        << u"\u3000correct\u2009horse"_qs << " correct horse"
        << QStringList{u"\u3000correct\u2009horse"_qs};
}

// Each form costs a hash at every sign-in, even of an unknown address.
void AccountInputTest::checkSignIn_passwordForms_eachTriedOnce()
{
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(QStringList, olderForms);

    const auto checked = AccountInput::checkSignIn("ada@example.org", typed);
    QVERIFY(std::holds_alternative<Credentials>(checked));
    // Refers into checked, which has to outlive it. The check above returns first if sign-in gave
    // anything but Credentials, where std::get would throw.
    const Credentials& credentials = std::get<Credentials>(checked);
    QCOMPARE(text(credentials.password), password);
    QStringList older;
    for (const SecretBytes& form : credentials.olderForms)
        older.append(text(form));
    QCOMPARE(older, olderForms);
}

void AccountInputTest::emailKey_ofTypedOrStoredAddress_isTheKeyOfItsAccount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("key");

    QTest::newRow("ordinary, as keyed before") << " Ada@Example.org "
                                               << "ada@example.org";
    QTest::newRow("full width, mixed case")
        << u"\uFF21\uFF44\uFF41\uFF20\uFF45\uFF38\uFF41\uFF4D\uFF50\uFF4C\uFF45\uFF0E\uFF4F\uFF52"
           u"\uFF47"_qs
        << "ada@example.org";
    // Each voiced mark, U+FF9E, has to join the letter before it: five halfwidth characters become
    // the three letters U+30AC, U+30A4 and U+30C9. Widening them without composing afterwards
    // would leave the marks apart.
    QTest::newRow("halfwidth katakana with voiced marks")
        << u"\uFF76\uFF9E\uFF72\uFF84\uFF9E@example.jp"_qs << u"\u30AC\u30A4\u30C9@example.jp"_qs;
    QTest::newRow("decomposed capital")
        << u"E\u0301lodie@example.org"_qs << u"\u00E9lodie@example.org"_qs;
    QTest::newRow("J and combining caron, composed once folded")
        << u"J\u030Cones@example.org"_qs << u"\u01F0ones@example.org"_qs;
}

// The key sign-up stores, the key sign-in looks for, and the key an upgrade
// gives a stored address must be one.
void AccountInputTest::emailKey_ofTypedOrStoredAddress_isTheKeyOfItsAccount()
{
    QFETCH(QString, typed);
    QFETCH(QString, key);

    QCOMPARE(AccountInput::emailKey(typed), key);
    const auto registered = AccountInput::checkRegistration("Ada", typed, "correct horse");
    QVERIFY(std::holds_alternative<Registration>(registered));
    const Registration& registration = std::get<Registration>(registered);
    QCOMPARE(registration.emailKey, key.toUtf8());
    // Keys the address as it was stored rather than as typed, so storing must not change which key
    // an address leads to.
    QCOMPARE(AccountInput::emailKey(QString::fromUtf8(registration.email)), key);
    const auto signingIn = AccountInput::checkSignIn(typed, "correct horse");
    QVERIFY(std::holds_alternative<Credentials>(signingIn));
    QCOMPARE(std::get<Credentials>(signingIn).emailKey, key.toUtf8());
}

void AccountInputTest::lookKeys_ofTwoAddresses_matchOnlyWhenTheyLookAlike_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("alike");

    QTest::newRow("one address in two cases") << "Ada@Example.org"
                                              << "ada@EXAMPLE.org" << true;
    QTest::newRow("one letter apart") << "ada@example.org"
                                      << "adb@example.org" << false;
    // Case is the user's to choose, and a capital I is drawn as a small l.
    QTest::newRow("ali and all, as alI and all") << "ali@example.org"
                                                 << "all@example.org" << true;
    QTest::newRow("Cyrillic and Latin names that only sound alike")
        << u"\u0438\u0432\u0430\u043D@example.org"_qs << "ivan@example.org" << false;
    QTest::newRow("Hebrew after digits, Hebrew before them")
        << u"123\u05D0\u05D1@example.org"_qs << u"\u05D0\u05D1123@example.org"_qs << true;
    QTest::newRow("Hebrew letters in the other order")
        << u"\u05D0\u05D1@example.org"_qs << u"\u05D1\u05D0@example.org"_qs << false;
    QTest::newRow("digits in the other order") << "ab12@example.org"
                                               << "ab21@example.org" << false;
}

// The keys sign-up looks for lookalikes on: equal for addresses that look
// alike in some case, and apart for those that do not.
void AccountInputTest::lookKeys_ofTwoAddresses_matchOnlyWhenTheyLookAlike()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, alike);

    const LookKeys firstKeys = AccountInput::lookKeys(first);
    const LookKeys secondKeys = AccountInput::lookKeys(second);
    QVERIFY(!firstKeys.small.isEmpty() && !firstKeys.capitals.isEmpty());
    QCOMPARE(firstKeys.small == secondKeys.small || firstKeys.capitals == secondKeys.capitals,
             alike);
}

// Runs the tests with a QCoreApplication and no GUI. The moc include has to follow the class, as
// it is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(AccountInputTest)
#include "tst_account_input.moc"
