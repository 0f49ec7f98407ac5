// SPDX-License-Identifier: MIT

#include "toolkit/button.h"
#include "toolkit/icon_button.h"
#include "toolkit/tap_area.h"

#include <QSignalSpy>
#include <QTest>

using namespace toolkit;

class ControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void tapArea_pressedByMouseOrKeyboard_clicksOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("how");
        for (int kind = 0; kind < 3; ++kind) {
            const char* name = kind == 0 ? "tap area" : kind == 1 ? "button" : "icon button";
            for (const char* how : {"mouse", "Return", "Enter", "Space"})
                QTest::addRow("%s, %s", name, how) << kind << QString::fromLatin1(how);
        }
    }

    void tapArea_pressedByMouseOrKeyboard_clicksOnce()
    {
        QFETCH(int, kind);
        QFETCH(QString, how);
        QWidget window;
        TapArea* area = nullptr;
        if (kind == 0)
            area = new TapArea(QStringLiteral("Top Hat"), &window);
        else if (kind == 1)
            area = new Button(QStringLiteral("Shop"), Button::Style::Text, &window);
        else
            area = new IconButton(Icon::Settings, QStringLiteral("Settings"), &window);
        area->resize(160, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicks(area, &TapArea::clicked);

        if (how == QLatin1String("mouse")) {
            QTest::mouseClick(area, Qt::LeftButton, {},
                              QPoint(area->width() - 3, area->height() / 2));
        } else {
            area->setFocus();
            const int key = how == QLatin1String("Return")  ? Qt::Key_Return
                            : how == QLatin1String("Enter") ? Qt::Key_Enter
                                                            : Qt::Key_Space;
            QTest::keyClick(area, Qt::Key(key));
        }

        QCOMPARE(clicks.count(), 1);
        QVERIFY(!area->accessibleName().isEmpty());
        QCOMPARE(area->focusPolicy(), Qt::StrongFocus);
    }
};

QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
