// SPDX-License-Identifier: MIT

#include "accounts/account_input.h"

#include "accounts/account_messages.h"

#include <QList>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <initializer_list>

namespace accounts {

namespace {

qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    for (QChar c : text) {
        if (!c.isLowSurrogate())
            ++count;
    }
    return count;
}

bool isStorable(QStringView text)
{
    return !text.contains(QChar(u'\0')) && text.isValidUtf16();
}

bool looksLikeEmail(QStringView email)
{
    const qsizetype at = email.lastIndexOf(u'@');
    if (at <= 0 || at == email.size() - 1)
        return false;
    for (QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

struct CodePointRange
{
    char32_t first;
    char32_t last;
};

// Unicode's Default_Ignorable_Code_Point property (DerivedCoreProperties.txt),
// which Qt does not offer. Most of these are format characters, but fillers
// and variation selectors are letters and marks that draw nothing all the same.
constexpr CodePointRange defaultIgnorables[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isDefaultIgnorable(char32_t c)
{
    return std::any_of(
        std::begin(defaultIgnorables), std::end(defaultIgnorables),
        [c](const CodePointRange& range) { return c >= range.first && c <= range.last; });
}

// An input method switched to full width types U+FF21 for A and U+FF20 for
// @, and a halfwidth one U+FF76 U+FF9E for U+30AC: the same address to
// whoever typed it.
QString widthMapped(const QString& text)
{
    QString mapped;
    mapped.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const QChar::Decomposition tag = QChar::decompositionTag(c);
        if (tag == QChar::Wide || tag == QChar::Narrow)
            mapped += QChar::decomposition(c);
        else
            mapped += QChar::fromUcs4(c);
    }
    return mapped;
}

// The address as it is stored and shown. Width first: a halfwidth voiced
// mark only becomes a combining one, which NFC can compose, once mapped.
QString emailShownForm(const QString& trimmedEmail)
{
    return nfc(widthMapped(trimmedEmail));
}

QString emailKeyOf(const QString& shownEmail)
{
    // Case folding can undo a composition (J with a combining caron folds to
    // j and the caron, which NFC composes), so NFC once more after it.
    return nfc(shownEmail.toCaseFolded());
}

// Letters, digits and marks of any script, and the visible ASCII characters
// that addresses are made of: nothing that draws as nothing or as a symbol
// an address could hide behind.
bool isAddressCharacter(char32_t c)
{
    if (c >= 0x21 && c <= 0x7E)
        return true;
    if (isDefaultIgnorable(c))
        return false;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
        return true;
    default:
        // Unassigned code points too: no one can tell how they will be drawn.
        return false;
    }
}

bool hasOnlyAddressCharacters(const QString& shownEmail)
{
    const QList<uint> codePoints = shownEmail.toUcs4();
    if (!std::all_of(codePoints.cbegin(), codePoints.cend(), isAddressCharacter))
        return false;
    // Mathematical bold, superscript and circled letters, ligatures and their
    // kin are styled twins of plain letters: NFKC gives the plain ones. An
    // address is already in NFC here, so any difference is such a character.
    return shownEmail.normalized(QString::NormalizationForm_KC) == shownEmail;
}

using ScriptSet = QVarLengthArray<QChar::Script, 4>;

bool isCoveredBy(const ScriptSet& scripts, std::initializer_list<QChar::Script> allowed)
{
    return std::all_of(scripts.cbegin(), scripts.cend(), [&](QChar::Script script) {
        return std::find(allowed.begin(), allowed.end(), script) != allowed.end();
    });
}

// The scripts that are written together: Japanese, Chinese with its phonetic
// alphabet, and Korean, each often with Latin.
bool isOneWritingSystem(const ScriptSet& scripts)
{
    return scripts.size() <= 1 ||
           isCoveredBy(scripts, {QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana,
                                 QChar::Script_Latin}) ||
           isCoveredBy(scripts, {QChar::Script_Han, QChar::Script_Bopomofo, QChar::Script_Latin}) ||
           isCoveredBy(scripts, {QChar::Script_Han, QChar::Script_Hangul, QChar::Script_Latin});
}

// A Cyrillic a (U+0430) among Latin letters looks like a Latin a, so a word
// of two alphabets passes for another address. Each dot- or @-separated part
// is judged on its own, since a Cyrillic name at a Latin domain fools no one.
// Digits, punctuation and combining marks belong to every script.
bool mixesScripts(const QString& shownEmail)
{
    ScriptSet scripts;
    for (const char32_t c : shownEmail.toUcs4()) {
        if (c == u'.' || c == u'@') {
            if (!isOneWritingSystem(scripts))
                return true;
            scripts.clear();
            continue;
        }
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited &&
            !scripts.contains(script))
            scripts.append(script);
    }
    return !isOneWritingSystem(scripts);
}

// No-break, ideographic, thin and the other spaces look like the ordinary
// one, and some keyboards type them in its place.
QString passwordForm(const QString& password)
{
    QString mapped = password;
    for (QChar& c : mapped) {
        if (c.category() == QChar::Separator_Space)
            c = u' ';
    }
    return nfc(mapped);
}

bool hasVisibleCharacter(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Separator_Space:
        case QChar::Other_Control:
        case QChar::Other_Format:
            break;
        default:
            if (!isDefaultIgnorable(c))
                return true;
        }
    }
    return false;
}

struct Field
{
    QStringView text;
    qsizetype maxLength;
    QString (*tooLong)();
    QString (*unusable)();
};

// The refusal for one field's length and characters, or an empty string.
QString refusalFor(const Field& field)
{
    if (characterCount(field.text) > field.maxLength)
        return field.tooLong();
    if (!isStorable(field.text))
        return field.unusable();
    return {};
}

} // namespace

namespace AccountInput {

std::variant<Registration, QString> checkRegistration(const QString& name, const QString& email,
                                                      const QString& password)
{
    using namespace AccountMessages;
    const QString trimmedEmail = email.trimmed();
    if (name.trimmed().isEmpty())
        return nameMissing();
    if (trimmedEmail.isEmpty())
        return emailMissing();
    if (password.isEmpty())
        return passwordMissing();

    // The limit is on what is stored. Broken UTF-16 is refused as typed: NFC
    // would hide it behind U+FFFD.
    const QString shownEmail =
        isStorable(trimmedEmail) ? emailShownForm(trimmedEmail) : trimmedEmail;
    const Field fields[] = {
        {name, maxNameLength, &nameTooLong, &nameUnusableCharacter},
        {shownEmail, maxEmailLength, &emailTooLong, &emailUnusableCharacter},
        {password, maxPasswordLength, &passwordTooLong, &passwordUnusableCharacter},
    };
    for (const Field& field : fields) {
        if (QString refusal = refusalFor(field); !refusal.isEmpty())
            return refusal;
    }
    // Before the character checks, so that a space gets the more helpful
    // answer.
    if (!looksLikeEmail(shownEmail))
        return emailMalformed();
    if (!hasOnlyAddressCharacters(shownEmail))
        return emailUnusableCharacter();
    if (mixesScripts(shownEmail))
        return emailMixedScripts();

    const QString normalPassword = passwordForm(password);
    if (!hasVisibleCharacter(normalPassword))
        return passwordBlank();
    // Only new passwords: a sign-in takes any length, since older accounts
    // may have shorter ones.
    if (characterCount(normalPassword) < minPasswordLength)
        return passwordTooShort();

    return Registration{name.toUtf8(), shownEmail.toUtf8(), emailKeyOf(shownEmail).toUtf8(),
                        SecretBytes(normalPassword)};
}

std::variant<Credentials, QString> checkSignIn(const QString& email, const QString& password)
{
    using namespace AccountMessages;
    const QString trimmedEmail = email.trimmed();
    if (trimmedEmail.isEmpty() || password.isEmpty())
        return signInIncomplete();
    // No account can hold such an e-mail or password, so this is an ordinary
    // failed sign-in.
    if (characterCount(password) > maxPasswordLength || !isStorable(trimmedEmail) ||
        !isStorable(password))
        return signInRefused();
    const QString shownEmail = emailShownForm(trimmedEmail);
    // Earlier versions limited the address as typed and stored it longer
    // when NFC lengthened it; this one limits what it stores.
    if (std::min(characterCount(trimmedEmail), characterCount(shownEmail)) > maxEmailLength ||
        !looksLikeEmail(shownEmail))
        return signInRefused();
    // Characters sign-up now refuses are let through here: an account made
    // before they were refused must still be reachable with its address.
    const QString normalPassword = passwordForm(password);
    Credentials credentials{emailKeyOf(shownEmail).toUtf8(), SecretBytes(normalPassword), {}};
    // The previous version hashed passwords in NFC with their spaces as
    // typed, the first version exactly as typed.
    QStringList tried{normalPassword};
    for (const QString& olderForm : {nfc(password), password}) {
        if (!tried.contains(olderForm)) {
            tried.append(olderForm);
            credentials.olderForms.emplace_back(olderForm);
        }
    }
    return credentials;
}

QString emailKey(const QString& email)
{
    return emailKeyOf(emailShownForm(email.trimmed()));
}

} // namespace AccountInput

} // namespace accounts
