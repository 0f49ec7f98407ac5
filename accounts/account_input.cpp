// SPDX-License-Identifier: MIT

#include "accounts/account_input.h"

#include "accounts/account_messages.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <bitset>
#include <cstdint>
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

template <std::size_t N> bool isIn(const CodePointRange (&ranges)[N], char32_t c)
{
    return std::any_of(std::begin(ranges), std::end(ranges), [c](const CodePointRange& range) {
        return c >= range.first && c <= range.last;
    });
}

bool isDefaultIgnorable(char32_t c)
{
    return isIn(defaultIgnorables, c);
}

// The generated tables' shapes.
struct SkeletonEntry
{
    char32_t codePoint;
    std::uint16_t offset; // into skeletonText
    std::uint8_t length;
};

struct ScriptRange
{
    char32_t first;
    char32_t last;
    std::uint16_t set; // into scriptSets: a count, then that many script codes
};

#include "unicode_security_tables.inc"

void appendPrototype(QString& text, char32_t c)
{
    const auto* const end = std::end(skeletonEntries);
    const auto* const entry = std::lower_bound(
        std::begin(skeletonEntries), end, c,
        [](const SkeletonEntry& row, char32_t key) { return row.codePoint < key; });
    if (entry != end && entry->codePoint == c)
        text.append(QStringView(skeletonText + entry->offset, entry->length));
    else
        text.append(QChar::fromUcs4(c));
}

using ScriptSet = std::bitset<256>;

// Script_Extensions, augmented as UTS #39 does: Han is also written in
// Japanese, Korean and Chinese with Bopomofo, kana in Japanese, Hangul in
// Korean.
ScriptSet augmentedScripts(char32_t c)
{
    const auto* const range =
        std::upper_bound(std::begin(scriptRanges), std::end(scriptRanges), c,
                         [](char32_t key, const ScriptRange& row) { return key < row.first; }) -
        1;
    ScriptSet scripts;
    const std::uint8_t* const set = scriptSets + range->set;
    for (int i = 1; i <= set[0]; ++i)
        scripts.set(set[i]);
    if (scripts[scriptHan])
        scripts.set(scriptHanWithBopomofo).set(scriptJapanese).set(scriptKorean);
    if (scripts[scriptHiragana] || scripts[scriptKatakana])
        scripts.set(scriptJapanese);
    if (scripts[scriptHangul])
        scripts.set(scriptKorean);
    if (scripts[scriptBopomofo])
        scripts.set(scriptHanWithBopomofo);
    return scripts;
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// The order a left-to-right line draws `text` in: the Unicode bidirectional
// algorithm (rules W1 to I2, then L2) for a line without explicit embeddings
// or isolates, which no address can hold. Bracket pairs (N0) and mirrored
// glyphs (L4) are left out. A combining mark stays after its base, as the
// skeleton expects it.
QString visualOrder(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    const qsizetype n = codePoints.size();
    QList<QChar::Direction> types(n);
    bool rightToLeft = false;
    for (qsizetype i = 0; i < n; ++i) {
        types[i] = QChar::direction(codePoints[i]);
        rightToLeft = rightToLeft || types[i] == QChar::DirR || types[i] == QChar::DirAL ||
                      types[i] == QChar::DirAN;
    }
    // Only right-to-left letters and Arabic digits change the order.
    if (!rightToLeft)
        return text;
    using D = QChar::Direction;
    D previous = D::DirL;
    for (D& type : types) { // W1
        if (type == D::DirNSM)
            type = previous;
        previous = type;
    }
    D strong = D::DirL;
    for (D& type : types) { // W2, W3
        if (type == D::DirL || type == D::DirR || type == D::DirAL)
            strong = type;
        else if (type == D::DirEN && strong == D::DirAL)
            type = D::DirAN;
    }
    std::replace(types.begin(), types.end(), D::DirAL, D::DirR);
    for (qsizetype i = 1; i + 1 < n; ++i) { // W4
        const D before = types[i - 1];
        if (before != types[i + 1])
            continue;
        if ((types[i] == D::DirES && before == D::DirEN) ||
            (types[i] == D::DirCS && (before == D::DirEN || before == D::DirAN)))
            types[i] = before;
    }
    for (qsizetype i = 0; i < n;) { // W5
        qsizetype end = i;
        while (end < n && types[end] == D::DirET)
            ++end;
        if (end > i && ((i > 0 && types[i - 1] == D::DirEN) || (end < n && types[end] == D::DirEN)))
            std::fill(types.begin() + i, types.begin() + end, D::DirEN);
        i = std::max(end, i + 1);
    }
    for (D& type : types) { // W6
        if (type == D::DirES || type == D::DirET || type == D::DirCS)
            type = D::DirON;
    }
    strong = D::DirL;
    for (D& type : types) { // W7
        if (type == D::DirL || type == D::DirR)
            strong = type;
        else if (type == D::DirEN && strong == D::DirL)
            type = D::DirL;
    }
    const auto isNeutral = [](D type) {
        return type != D::DirL && type != D::DirR && type != D::DirEN && type != D::DirAN;
    };
    const auto direction = [](D type) {
        return type == D::DirL ? D::DirL : D::DirR;
    };
    for (qsizetype i = 0; i < n;) { // N1, N2
        if (!isNeutral(types[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && isNeutral(types[end]))
            ++end;
        const D before = i > 0 ? direction(types[i - 1]) : D::DirL;
        const D after = end < n ? direction(types[end]) : D::DirL;
        std::fill(types.begin() + i, types.begin() + end, before == after ? before : D::DirL);
        i = end;
    }
    // I1 on a left-to-right line, one level per base with its marks.
    struct Unit
    {
        qsizetype start;
        qsizetype length;
        int level;
    };
    QList<Unit> units;
    for (qsizetype i = 0; i < n; ++i) {
        if (!units.isEmpty() && isMark(codePoints[i])) {
            ++units.last().length;
            continue;
        }
        const int level = types[i] == D::DirR ? 1 : types[i] == D::DirL ? 0 : 2;
        units.append({i, 1, level});
    }
    for (int level = 2; level >= 1; --level) { // L2
        for (qsizetype i = 0; i < units.size();) {
            qsizetype end = i;
            while (end < units.size() && units[end].level >= level)
                ++end;
            std::reverse(units.begin() + i, units.begin() + end);
            i = std::max(end, i + 1);
        }
    }
    QString visual;
    visual.reserve(text.size());
    for (const Unit& unit : std::as_const(units)) {
        for (qsizetype i = unit.start; i < unit.start + unit.length; ++i)
            visual += QChar::fromUcs4(codePoints[i]);
    }
    return visual;
}

// A letter that a combining dot above would hide in: i and j, their dotless
// forms, l, any other soft-dotted letter, and whatever the skeleton draws as
// one of these (ICU's hidden-overlay check).
bool isDotHiding(char32_t c)
{
    const auto isLead = [](char32_t letter) {
        return letter == u'i' || letter == u'j' || letter == u'\u0131' || letter == u'\u0237' ||
               letter == u'l' || isIn(softDotted, letter);
    };
    if (isLead(c))
        return true;
    const QList<uint> codePoints = AccountInput::skeleton(QString::fromUcs4(&c, 1)).toUcs4();
    return codePoints.last() != c && isLead(codePoints.last());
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

LookKeys lookKeysOf(const QString& emailKey)
{
    return {AccountInput::skeleton(visualOrder(emailKey)).toUtf8(),
            AccountInput::skeleton(visualOrder(emailKey.toUpper())).toCaseFolded().toUtf8()};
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
    // Tatweel and its N'Ko kin only stretch the line that joins two letters,
    // so a word with one looks like the word without; IDNA2008 refuses both.
    if (c == 0x0640 || c == 0x07FA)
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
    if (AccountInput::hidesCombiningDot(shownEmail))
        return false;
    // Mathematical bold, superscript and circled letters, ligatures and their
    // kin are styled twins of plain letters: NFKC gives the plain ones. An
    // address is already in NFC here, so any difference is such a character.
    return shownEmail.normalized(QString::NormalizationForm_KC) == shownEmail;
}

// A Cyrillic a (U+0430) among Latin letters looks like a Latin a, so a word
// of two alphabets passes for another address. Each dot- or @-separated part
// is judged on its own, since a Cyrillic name at a Latin domain fools no one.
bool mixesScripts(const QString& shownEmail)
{
    // Split by hand: a regular expression matched on a worker thread left a
    // process under Wine hanging as it ended.
    QString part;
    for (const QChar c : shownEmail + QLatin1Char('@')) {
        if (c != u'.' && c != u'@') {
            part += c;
            continue;
        }
        if (!part.isEmpty() && !AccountInput::isHighlyRestrictive(part))
            return true;
        part.clear();
    }
    return false;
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

// Braille's blank pattern is a symbol, but draws as nothing.
constexpr char32_t brailleBlank = 0x2800;

bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return c == brailleBlank || isDefaultIgnorable(c);
    }
}

struct PasswordLook
{
    bool visible = false;
    qsizetype characters = 0; // visible ones, each with its marks
};

// A combining mark shows on the character before it, even a blank one, and
// counts with it; with nothing before it, or only a line break or a
// character that takes no room, it has nowhere to show.
PasswordLook lookOf(const QString& password)
{
    PasswordLook look;
    bool hasBase = false;
    for (const char32_t c : password.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) {
            look.visible = look.visible || hasBase;
            continue;
        }
        const bool invisible = isInvisible(c);
        hasBase = !invisible || category == QChar::Separator_Space || c == brailleBlank;
        if (!invisible) {
            look.visible = true;
            ++look.characters;
        }
    }
    return look;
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
    const PasswordLook look = lookOf(normalPassword);
    if (!look.visible)
        return passwordBlank();
    // Only new passwords: a sign-in takes any length, since older accounts
    // may have shorter ones.
    if (look.characters < minPasswordLength)
        return passwordTooShort();

    const QString key = emailKeyOf(shownEmail);
    return Registration{name.toUtf8(), shownEmail.toUtf8(), key.toUtf8(), lookKeysOf(key),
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

std::variant<SecretBytes, QString> checkNewPassword(const QString& password)
{
    using namespace AccountMessages;
    if (password.isEmpty())
        return passwordMissing();
    if (QString refusal =
            refusalFor({password, maxPasswordLength, &passwordTooLong, &passwordUnusableCharacter});
        !refusal.isEmpty())
        return refusal;
    const QString normalPassword = passwordForm(password);
    const PasswordLook look = lookOf(normalPassword);
    if (!look.visible)
        return passwordBlank();
    if (look.characters < minPasswordLength)
        return passwordTooShort();
    return SecretBytes(normalPassword);
}

std::variant<QByteArray, QString> checkAddress(const QString& email)
{
    using namespace AccountMessages;
    const QString trimmedEmail = email.trimmed();
    if (trimmedEmail.isEmpty())
        return emailMissing();
    const QString shownEmail =
        isStorable(trimmedEmail) ? emailShownForm(trimmedEmail) : trimmedEmail;
    if (!isStorable(trimmedEmail) ||
        std::min(characterCount(trimmedEmail), characterCount(shownEmail)) > maxEmailLength ||
        !looksLikeEmail(shownEmail))
        return emailMalformed();
    return emailKeyOf(shownEmail).toUtf8();
}

QString emailKey(const QString& email)
{
    return emailKeyOf(emailShownForm(email.trimmed()));
}

LookKeys lookKeys(const QString& email)
{
    return lookKeysOf(emailKey(email));
}

QString skeleton(const QString& text)
{
    QString mapped;
    mapped.reserve(text.size());
    for (const char32_t c : text.normalized(QString::NormalizationForm_D).toUcs4())
        appendPrototype(mapped, c);
    return mapped.normalized(QString::NormalizationForm_D);
}

// UTS #39 section 5.2, as ICU reads it: letters that are also Latin are set
// aside, and the scripts every other letter shares must include one.
bool isHighlyRestrictive(const QString& word)
{
    ScriptSet shared;
    shared.set();
    ScriptSet sharedWithoutLatin = shared;
    for (const char32_t c : word.toUcs4()) {
        const ScriptSet scripts = augmentedScripts(c);
        if (scripts[scriptCommon] || scripts[scriptInherited])
            continue;
        shared &= scripts;
        if (!scripts[scriptLatin])
            sharedWithoutLatin &= scripts;
    }
    return shared.any() || sharedWithoutLatin[scriptHanWithBopomofo] ||
           sharedWithoutLatin[scriptJapanese] || sharedWithoutLatin[scriptKorean];
}

bool hidesCombiningDot(const QString& text)
{
    bool afterDotHiding = false;
    // As typed, as ICU does: a letter that has its dot above composed with it
    // shows that dot.
    for (const char32_t c : text.toUcs4()) {
        if (afterDotHiding && c == 0x0307)
            return true;
        // Marks that stack elsewhere leave the dot where it was.
        const int combiningClass = QChar::combiningClass(c);
        if (combiningClass == 0 || combiningClass == 230)
            afterDotHiding = isDotHiding(c);
    }
    return false;
}

} // namespace AccountInput

} // namespace accounts
