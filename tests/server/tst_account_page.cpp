// SPDX-License-Identifier: MIT

#include "server/account_page.h"
#include "server/server_messages.h"

#include <QRegularExpression>
#include <QTest>

using namespace server;

namespace {

// Checks the pages under /account by handing made-up requests straight to AccountPage::answer(),
// without a socket or a running server. get() builds the request, page() insists on an answer and
// html() takes its body. The tests look at status and headers first, then scan the HTML and the
// style sheet as text for inline code, for references and for the ids of forms. Whether password
// resets are offered is passed in with each call, so both settings can be compared side by side.
HttpRequest get(const QByteArray& target, const QByteArray& method = "GET")
{
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.clientAddress = "127.0.0.1";
    return request;
}

HttpAnswer page(const QByteArray& target, bool resetsOffered)
{
    // No answer means that the path is not the page's. This helper returns a value and so cannot
    // use QVERIFY, which leaves a function with a bare return; qFatal() ends the whole run
    // instead.
    const auto answer = AccountPage::answer(get(target), resetsOffered);
    if (!answer)
        qFatal("no page at %s", target.constData());
    return *answer;
}

QByteArray html(const QByteArray& target, bool resetsOffered)
{
    return page(target, resetsOffered).body;
}

bool hasId(const QByteArray& body, const char* id)
{
    // The closing quote is part of the search, so "reset" does not match id="reset-form".
    return body.contains("id=\"" + QByteArray(id) + '"');
}

} // namespace

class AccountPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests, but one whose name ends in _data only fills the
    // table for the test of the same name.
    void answers_data();
    void answers();
    void otherPathsAreTheApis();
    void otherMethodsAreRefused();
    void policyAllowsNoInlineCode_data();
    void policyAllowsNoInlineCode();
    void everyFileThePageUsesIsServed();
    void formsFollowTheResets();
};

// The rows are run with resets on and off alike, so a status listed here must hold for both
// settings.
void AccountPageTest::answers_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");

    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray text = "text/plain; charset=utf-8";
    QTest::newRow("page") << QByteArray("/account") << QByteArray("GET") << 200 << html;
    QTest::newRow("page, HEAD") << QByteArray("/account") << QByteArray("HEAD") << 200 << html;
    QTest::newRow("page with a query")
        << QByteArray("/account?from=mail") << QByteArray("GET") << 200 << html;
    QTest::newRow("reset") << QByteArray("/account/reset") << QByteArray("GET") << 200 << html;
    QTest::newRow("style") << QByteArray("/account/account.css") << QByteArray("GET") << 200
                           << QByteArray("text/css; charset=utf-8");
    QTest::newRow("script") << QByteArray("/account/account.js") << QByteArray("GET") << 200
                            << QByteArray("text/javascript; charset=utf-8");
    QTest::newRow("font") << QByteArray("/account/comfortaa.ttf") << QByteArray("GET") << 200
                          << QByteArray("font/ttf");
    QTest::newRow("logo") << QByteArray("/account/logo.png") << QByteArray("GET") << 200
                          << QByteArray("image/png");
    // Unknown paths below /account are answered with a plain text 404, not left to another
    // handler.
    QTest::newRow("trailing slash") << QByteArray("/account/") << QByteArray("GET") << 404 << text;
    QTest::newRow("unknown file") << QByteArray("/account/secrets.txt") << QByteArray("GET") << 404
                                  << text;
    QTest::newRow("the page's own resource name")
        << QByteArray("/account/account.html") << QByteArray("GET") << 404 << text;
    QTest::newRow("below reset") << QByteArray("/account/reset/x") << QByteArray("GET") << 404
                                 << text;
    // The path starts with /account/ but would resolve to one outside it. The 404 shows that the
    // dots are neither resolved nor passed on.
    QTest::newRow("up and out") << QByteArray("/account/../v1/health") << QByteArray("GET") << 404
                                << text;
}

// Every answer under /account, found or not, carries the page's headers.
void AccountPageTest::answers()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);

    for (const bool resetsOffered : {false, true}) {
        const auto answer = AccountPage::answer(get(target, method), resetsOffered);
        // QVERIFY leaves the test when it fails, so the lines below never read an empty optional.
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QCOMPARE(answer->header("Content-Type"), contentType);
        QCOMPARE(answer->header("Content-Security-Policy"), AccountPage::contentSecurityPolicy());
        QCOMPARE(answer->header("X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(answer->header("Referrer-Policy"), QByteArray("no-referrer"));
        QCOMPARE(answer->header("Cache-Control"), QByteArray("no-store"));
        QVERIFY(answer->header("Set-Cookie").isEmpty());
        // This holds for the HEAD row as well: the body is expected here even though a reply to
        // HEAD carries none.
        QVERIFY(!answer->body.isEmpty());
    }
    const QByteArray policy = AccountPage::contentSecurityPolicy();
    for (const char* directive :
         {"default-src 'none'", "script-src 'self'", "style-src 'self'", "font-src 'self'",
          "img-src 'self'", "connect-src 'self'", "form-action 'self'", "base-uri 'none'",
          "frame-ancestors 'none'"})
        QVERIFY2(policy.contains(directive), directive);
    // One search covers both 'unsafe-inline' and 'unsafe-eval'.
    QVERIFY(!policy.contains("unsafe"));
}

void AccountPageTest::otherPathsAreTheApis()
{
    // "/accounts" and "/accountx" share the prefix but not the path segment, and "/Account"
    // differs in case. An empty result leaves the request to others.
    for (const QByteArray target :
         {"/", "/accounts", "/accountx", "/v1/accounts", "/v1/health", "/Account"})
        QVERIFY2(!AccountPage::answer(get(target), true), target.constData());
}

void AccountPageTest::otherMethodsAreRefused()
{
    // "/account/nothing" would be a 404 with GET. Expecting 405 for it too means that the method
    // is judged before the path.
    for (const QByteArray target : {"/account", "/account/reset", "/account/nothing"}) {
        const auto answer = AccountPage::answer(get(target, "POST"), true);
        QVERIFY(answer);
        QCOMPARE(answer->status, 405);
        QCOMPARE(answer->header("Allow"), QByteArray("GET, HEAD"));
        QCOMPARE(answer->header("Content-Security-Policy"), AccountPage::contentSecurityPolicy());
    }
}

void AccountPageTest::policyAllowsNoInlineCode_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("resetsOffered");
    QTest::newRow("page") << QByteArray("/account") << true;
    QTest::newRow("page without resets") << QByteArray("/account") << false;
    QTest::newRow("reset") << QByteArray("/account/reset") << true;
    QTest::newRow("reset without resets") << QByteArray("/account/reset") << false;
}

// The policy would block them, and the page would then half work.
void AccountPageTest::policyAllowsNoInlineCode()
{
    QFETCH(QByteArray, target);
    QFETCH(bool, resetsOffered);
    const QString body = QString::fromUtf8(html(target, resetsOffered));

    // Captures an opening tag's name and its attributes up to the next ">". Closing tags do not
    // match, as a slash follows their "<", so a script element is counted once.
    static const QRegularExpression tag(QStringLiteral("<([a-zA-Z]+)([^>]*)>"));
    // The space in front is required: " onclick=" is caught, while "data-icon=" is not.
    static const QRegularExpression handler(QStringLiteral("\\son[a-z]+\\s*="));
    int scripts = 0;
    for (const auto& match : tag.globalMatch(body)) {
        const QString name = match.captured(1).toLower();
        const QString attributes = match.captured(2);
        QVERIFY2(name != QStringLiteral("style"), "a <style> element");
        QVERIFY2(!attributes.contains(QStringLiteral("style=")), qPrintable(match.captured()));
        QVERIFY2(!attributes.contains(handler), qPrintable(match.captured()));
        if (name == QStringLiteral("script")) {
            QVERIFY2(attributes.contains(QStringLiteral("src=")), "an inline <script>");
            ++scripts;
        }
    }
    // Besides ruling out a second script, this shows that the pattern found tags at all; without
    // any match the loop above would pass having checked nothing.
    QCOMPARE(scripts, 1);
    // Links could carry code too, which the checks on tags and handlers would not see.
    QVERIFY(!body.contains(QStringLiteral("javascript:")));
}

// A file the page names but the server does not serve is blank on screen.
void AccountPageTest::everyFileThePageUsesIsServed()
{
    // Two forms are found: src or href attributes in the HTML and url("...") in the style sheet,
    // both only with double quotes.
    static const QRegularExpression reference(
        QStringLiteral("(?:src|href)=\"([^\"]+)\"|url\\(\"([^\"]+)\"\\)"));
    // The style sheet is searched together with the page because the fonts are named only by files
    // like it, through url().
    const QString files =
        QString::fromUtf8(html("/account", true) + html("/account/account.css", true));
    int count = 0;
    for (const auto& match : reference.globalMatch(files)) {
        // Only one of the two groups takes part in a match and the other is empty, so joining them
        // gives the path whichever form was found.
        const QByteArray target = (match.captured(1) + match.captured(2)).toUtf8();
        // Also rules out files from other hosts, which the policy's 'self' would block.
        QVERIFY2(target.startsWith("/account/"), target.constData());
        QCOMPARE(page(target, true).status, 200);
        ++count;
    }
    // The script, the style, the icon, the logo and two fonts.
    QVERIFY(count >= 6);
}

// The forgotten-password form only where a reset can be sent, and the form
// for a mailed link only at the link's path.
void AccountPageTest::formsFollowTheResets()
{
    const QByteArray withResets = html("/account", true);
    QVERIFY(hasId(withResets, "forgot-form"));
    QVERIFY(!hasId(withResets, "reset-form"));
    QVERIFY(!hasId(withResets, "resets-off"));
    QVERIFY(hasId(withResets, "change-form"));
    QVERIFY(hasId(withResets, "delete-form"));

    // Without resets the plain page just lacks the form; the "resets-off" notice is not shown
    // there either.
    const QByteArray withoutResets = html("/account", false);
    QVERIFY(!hasId(withoutResets, "forgot-form"));
    QVERIFY(!hasId(withoutResets, "reset-form"));
    QVERIFY(!hasId(withoutResets, "resets-off"));

    const QByteArray link = html("/account/reset", true);
    QVERIFY(hasId(link, "reset-form"));
    // Opened at that form: it comes before the others.
    QVERIFY(link.indexOf("id=\"reset-form\"") < link.indexOf("id=\"change-form\""));
    QVERIFY(!hasId(link, "resets-off"));

    // Someone may still open a mailed link after resets were turned off, so this path must say why
    // there is no form.
    const QByteArray linkWithoutResets = html("/account/reset", false);
    QVERIFY(!hasId(linkWithoutResets, "reset-form"));
    QVERIFY(!hasId(linkWithoutResets, "forgot-form"));
    // Compared in escaped form, as the text stands in the HTML.
    QVERIFY(linkWithoutResets.contains(ServerMessages::resetsOff().toHtmlEscaped().toUtf8()));

    // All four combinations of path and setting are checked, as each may keep or drop different
    // parts. No double brace and no HTML comment may be left in what is sent.
    for (const QByteArray& body : {withResets, withoutResets, link, linkWithoutResets}) {
        QVERIFY(!body.contains("{{"));
        QVERIFY(!body.contains("<!--"));
    }
}

// Needs no display: this main sets up a core application without the GUI.
QTEST_GUILESS_MAIN(AccountPageTest)
#include "tst_account_page.moc"
