// SPDX-License-Identifier: MIT

// Holds the lookalike rules' tables, made from ICU's data at build time, to
// ICU itself, code point by code point, so that they cannot drift from it.
// Linux only: the Windows build has no ICU to compare with.
#include "accounts/account_input.h"

#include <QTest>

#include <memory>
#include <unicode/uset.h>
#include <unicode/uspoof.h>

using namespace accounts;

namespace {

// Holds three AccountInput rules (the skeleton, the hidden combining dot and the limit on mixed
// scripts) against ICU's spoof checker. Each test opens a checker for the one check it needs, then
// gives the same text to both sides. The sweeps over code points collect the names of up to ten
// disagreements and compare the joined list with an empty string, so that a failure prints where
// the two differ.
struct SpoofCheckerCloser
{
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};
using SpoofChecker = std::unique_ptr<USpoofChecker, SpoofCheckerCloser>;

// Returns null when any ICU call that takes the status failed, so callers must verify the result
// before using it. ICU functions do nothing once the status holds an error, which is why one look
// at the end is enough.
SpoofChecker openChecker(int32_t checks)
{
    UErrorCode status = U_ZERO_ERROR;
    SpoofChecker checker(uspoof_open(&status));
    uspoof_setChecks(checker.get(), checks, &status);
    if (checks & USPOOF_RESTRICTION_LEVEL) {
        // The restriction level alone: every character is allowed.
        USet* everything = uset_openEmpty();
        uset_addRange(everything, 0, 0x10FFFF);
        uspoof_setAllowedChars(checker.get(), everything, &status);
        // The checker keeps its own copy of the set, so this one must be closed here.
        uset_close(everything);
        uspoof_setRestrictionLevel(checker.get(), USPOOF_HIGHLY_RESTRICTIVE);
    }
    // The move is needed because the conditional would otherwise copy a unique_ptr, which cannot
    // be copied.
    return U_SUCCESS(status) ? std::move(checker) : nullptr;
}

QString icuSkeleton(const USpoofChecker* checker, const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar skeleton[64];
    // A skeleton longer than 64 units makes ICU report an overflow, which ends as "(error)"
    // instead of a cut-off text. One of exactly 64 has no terminator, hence the explicit length.
    const int32_t length =
        uspoof_getSkeleton(checker, 0, reinterpret_cast<const UChar*>(text.utf16()),
                           int32_t(text.size()), skeleton, 64, &status);
    return U_SUCCESS(status) ? QString(reinterpret_cast<const QChar*>(skeleton), length)
                             : QStringLiteral("(error)");
}

bool icuFinds(const USpoofChecker* checker, const QString& text, int32_t check)
{
    UErrorCode status = U_ZERO_ERROR;
    // The result has a bit for each check that failed; the mask below keeps the one asked for. An
    // ICU error counts as not found.
    const int32_t result = uspoof_check2(checker, reinterpret_cast<const UChar*>(text.utf16()),
                                         int32_t(text.size()), nullptr, &status);
    return U_SUCCESS(status) && (result & check) != 0;
}

// The code points both Qt and ICU know; Qt's Unicode may be older.
QList<char32_t> assignedCodePoints()
{
    QList<char32_t> codePoints;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have a category of their own, so the test for unassigned code points alone
        // would let them through.
        if ((c < 0xD800 || c > 0xDFFF) && QChar::category(c) != QChar::Other_NotAssigned)
            codePoints.append(c);
    }
    return codePoints;
}

QString codePointName(char32_t c)
{
    // Pads to at least four digits: 0x44F gives U+044F, 0x1F600 gives U+1F600.
    return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

class UnicodeSecurityTest : public QObject
{
    Q_OBJECT

private slots:
    void skeleton_ofEveryCodePoint_isICUs();
    void skeleton_ofWords_isICUs_data();
    void skeleton_ofWords_isICUs();
    void hidesCombiningDot_afterEveryCodePoint_isICUsHiddenOverlay();
    void isHighlyRestrictive_ofEveryLetterBesideAnother_isICUsRestrictionLevel();
};

void UnicodeSecurityTest::skeleton_ofEveryCodePoint_isICUs()
{
    const SpoofChecker checker = openChecker(USPOOF_CONFUSABLE);
    QVERIFY(checker);
    QStringList differences;
    for (const char32_t c : assignedCodePoints()) {
        const QString text = QString::fromUcs4(&c, 1);
        const QString ours = AccountInput::skeleton(text);
        if (ours != icuSkeleton(checker.get(), text) && differences.size() < 10)
            differences.append(codePointName(c));
    }
    QCOMPARE(differences.join(QStringLiteral(", ")), QString());
}

void UnicodeSecurityTest::skeleton_ofWords_isICUs_data()
{
    QTest::addColumn<QString>("word");

    // Marks that NFD reorders, and prototypes that are marks or several
    // letters.
    QTest::newRow("stacked marks") << u"a\u0323\u0307\u0301"_qs;
    // NFD gives U+017F U+0323 U+0307: the dot below moves ahead of the dot above, which came out
    // of the first letter.
    QTest::newRow("long s with dot below and above") << u"\u1E9B\u0323"_qs;
    QTest::newRow("r and n") << "rnodern";
    QTest::newRow("Cyrillic with palochka") << u"\u0430\u0440\u0440\u04CF\u0435"_qs;
    QTest::newRow("Hangul syllables, decomposed by NFD") << u"\uAE40\uBBFC"_qs;
}

void UnicodeSecurityTest::skeleton_ofWords_isICUs()
{
    QFETCH(QString, word);
    const SpoofChecker checker = openChecker(USPOOF_CONFUSABLE);
    QVERIFY(checker);
    QCOMPARE(AccountInput::skeleton(word), icuSkeleton(checker.get(), word));
}

void UnicodeSecurityTest::hidesCombiningDot_afterEveryCodePoint_isICUsHiddenOverlay()
{
    const SpoofChecker checker = openChecker(USPOOF_HIDDEN_OVERLAY);
    QVERIFY(checker);
    QStringList differences;
    int found = 0;
    for (const char32_t c : assignedCodePoints()) {
        const QString text = QString::fromUcs4(&c, 1) + QChar(u'\u0307');
        const bool ours = AccountInput::hidesCombiningDot(text);
        found += ours;
        if (ours != icuFinds(checker.get(), text, USPOOF_HIDDEN_OVERLAY) && differences.size() < 10)
            differences.append(codePointName(c));
    }
    QCOMPARE(differences.join(QStringLiteral(", ")), QString());
    // Two sides that never found anything would agree as well; this proves that the rule fired.
    QVERIFY(found > 10);
}

// Each letter, mark and digit beside a letter of Latin, Cyrillic, Japanese
// and Korean, which the three sets of scripts written together are made of.
void UnicodeSecurityTest::isHighlyRestrictive_ofEveryLetterBesideAnother_isICUsRestrictionLevel()
{
    const SpoofChecker checker = openChecker(USPOOF_RESTRICTION_LEVEL);
    QVERIFY(checker);
    QStringList differences;
    int refused = 0;
    for (const char32_t c : assignedCodePoints()) {
        const QChar::Category category = QChar::category(c);
        // Relies on the order of Qt's enum, where marks and numbers come first, up to
        // Number_Other, and letters form a later run.
        if (category > QChar::Number_Other &&
            (category < QChar::Letter_Uppercase || category > QChar::Letter_Other))
            continue;
        for (const QString& partner : {u"a"_qs, u"\u044F"_qs, u"\u30AB"_qs, u"\uAE40"_qs}) {
            const QString word = QString::fromUcs4(&c, 1) + partner;
            const bool ours = AccountInput::isHighlyRestrictive(word);
            refused += !ours;
            // Equal values mean disagreement here: ours is true for an accepted word, ICU's for a
            // refused one. For "a" beside U+044F, Latin with Cyrillic, agreement is false against
            // true.
            if (ours == icuFinds(checker.get(), word, USPOOF_RESTRICTION_LEVEL) &&
                differences.size() < 10)
                differences.append(codePointName(c) + QStringLiteral(" beside ") + partner);
        }
    }
    QCOMPARE(differences.join(QStringLiteral(", ")), QString());
    QVERIFY(refused > 1000);
}

QTEST_GUILESS_MAIN(UnicodeSecurityTest)
#include "tst_unicode_security.moc"
