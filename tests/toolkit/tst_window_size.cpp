// SPDX-License-Identifier: MIT

#include "toolkit/app_root.h"
#include "toolkit/window_size.h"

#include <QScreen>
#include <QTest>

using namespace toolkit;

namespace {

class BlankPage final : public StatelessPage
{
public:
    QWidget* build(const BuildContext&) const override { return new QWidget; }
};

RootSettings blankRoot()
{
    RootSettings settings;
    settings.title = QStringLiteral("Window size test");
    settings.home = [] {
        return std::make_unique<BlankPage>();
    };
    return settings;
}

} // namespace

class WindowSizeTest : public QObject
{
    Q_OBJECT

private slots:
    void openingGeometry_fitsTheFreeAreaAndKeepsTheMinimum_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // The design size where it fits, centred with its frame on the free
        // area.
        QTest::newRow("1920x1080, taskbar below")
            << QRect(0, 0, 1920, 1040) << QRect(720, 122, 480, 820);
        // A short screen: as tall as the area below the title bar allows.
        QTest::newRow("1366x768 at 125%, taskbar below")
            << QRect(0, 0, 1093, 576) << QRect(307, 31, 480, 576 - 31 - 8);
        QTest::newRow("800x600, taskbar on the left")
            << QRect(48, 0, 752, 600) << QRect(184, 31, 480, 600 - 31 - 8);
        // On a second screen, it opens on that screen.
        QTest::newRow("second screen on the right")
            << QRect(1920, 0, 1280, 680) << QRect(2320, 31, 480, 641);
        // A screen smaller than the minimum: the minimum wins, and the
        // title bar stays on the screen so the window can be moved.
        QTest::newRow("screen below the minimum")
            << QRect(0, 0, 320, 400) << QRect(8, 31, 360, 440);
    }

    void openingGeometry_fitsTheFreeAreaAndKeepsTheMinimum()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(openingGeometry(QSize(480, 820), QSize(360, 440), available, expectedFrame),
                 expected);
    }

    // Run by CTest on several offscreen screens (see CMakeLists.txt).
    void appWindow_opensWithinTheScreenItIsOn()
    {
        const RootSettings settings = blankRoot();
        const std::unique_ptr<AppWindow> made = AppWindow::create(settings);
        AppWindow& window = *made;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(0);

        const QRect available = window.screen()->availableGeometry();
        qInfo("screen %dx%d logical at %.2fx: window %dx%d", available.width(), available.height(),
              window.screen()->devicePixelRatio(), window.width(), window.height());
        QVERIFY(available.contains(window.geometry().marginsAdded(expectedFrame)));
        QVERIFY(window.height() <= settings.windowSize.height());
        QVERIFY(window.width() <= settings.windowSize.width());
        // As large as the screen lets it be: a short screen is not wasted.
        QCOMPARE(window.height(),
                 std::min(settings.windowSize.height(),
                          available.height() - expectedFrame.top() - expectedFrame.bottom()));
        QCOMPARE(window.minimumSize(), settings.minimumWindowSize);
    }
};

QTEST_MAIN(WindowSizeTest)
#include "tst_window_size.moc"
