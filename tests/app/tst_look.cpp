// SPDX-License-Identifier: MIT

#include "tests/app/app_fixture.h"
#include "toolkit/assets.h"
#include "toolkit/theme.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>

class LookTest : public QObject
{
    Q_OBJECT

private slots:
    void appFont_resolvesToTheShippedFaceInRegularAndRealBold_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("style");
        QTest::newRow("regular") << false << QStringLiteral("Regular");
        QTest::newRow("bold") << true << QStringLiteral("Bold");
    }

    void appFont_resolvesToTheShippedFaceInRegularAndRealBold()
    {
        QFETCH(bool, bold);
        QFETCH(QString, style);
        AppFixture app;
        // The returned name is the family held in the font files, not the one the application asks
        // for. QFontInfo reports the former, so the checks below compare with it.
        const QString shipped =
            toolkit::Assets::registerFonts(MyApp().build().fonts, QStringLiteral("Zadarid"));
        QCOMPARE(shipped, QStringLiteral("Comfortaa"));

        QFont font = QApplication::font();
        QCOMPARE(font.family(), QStringLiteral("Zadarid"));
        font.setBold(bold);
        // QFont only records a request; QFontInfo tells what was matched, so bold must be set
        // before this.
        const QFontInfo resolved(font);

        // Not a fallback: the family the shipped files hold, in a style they
        // hold, rather than one faked from the regular face.
        QCOMPARE(resolved.family(), shipped);
        QCOMPARE(resolved.styleName(), style);
        QCOMPARE(resolved.bold(), bold);
        QVERIFY(QFontDatabase::styles(shipped).contains(style));
    }

    void theme_setsColoursAndTheOneLocale()
    {
        AppFixture app;
        QCOMPARE(toolkit::Theme::current().appBarColor, QColor::fromRgba(0xFFFFECD6));
        QCOMPARE(toolkit::Theme::current().primary, QColor(0x03, 0xA9, 0xF4));
        QCOMPARE(toolkit::Theme::current().fontFamily, QStringLiteral("Zadarid"));
        // A default-constructed QLocale is the process-wide default locale.
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
    }

    void window_namesTheInstalledLauncherEntry()
    {
        AppFixture app;
        QFile entry(QStringLiteral(QUILLABEE_DESKTOP_ENTRY));
        QVERIFY2(entry.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(entry.fileName()));
        // Wayland compositors find the entry by its file's name alone; X11
        // desktops by the window's class, which Qt takes from the
        // application's name. A rename on either side unties the window
        // from the entry's icon and name in docks and task switchers.
        QCOMPARE(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
                 QFileInfo(entry).fileName());
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("StartupWMClass=") +
                               QCoreApplication::applicationName()));
    }

    void windowIcon_comesAfterTheFirstFrame_atEverySizeAsked_data()
    {
        QTest::addColumn<int>("side");
        // What X11 asks for, and Windows' small and large icons at 100-200%.
        for (const int side : {16, 20, 24, 32, 48, 64, 128})
            QTest::addRow("%d", side) << side;
    }

    void windowIcon_comesAfterTheFirstFrame_atEverySizeAsked()
    {
        QFETCH(int, side);
        AppFixture app;
        // The icon may not be set yet when the fixture is ready, so this keeps running the event
        // loop until it is or the timeout ends.
        QTRY_VERIFY(!QApplication::windowIcon().isNull());
        // The ratio of 1.0 makes side a count of real pixels, also on a scaled screen.
        const QImage icon = QApplication::windowIcon().pixmap(QSize(side, side), 1.0).toImage();
        QCOMPARE(icon.size(), QSize(side, side));
        // Drawn, not blank: the middle of the picture is opaque.
        QCOMPARE(icon.pixelColor(side / 2, side / 2).alpha(), 255);
    }
};

QTEST_MAIN(LookTest)
#include "tst_look.moc"
