// SPDX-License-Identifier: MIT

#include "toolkit/button.h"
#include "toolkit/form_key.h"
#include "toolkit/icon_button.h"
#include "toolkit/tap_area.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"

#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace toolkit;

// Checks how the toolkit's controls answer real input and what they paint. One test presses each
// kind of tap area by mouse and by key and counts the clicks; the other moves the focus between
// two text fields and reads their borders from the screen. Both need a window that is really
// shown, so each waits for it before it acts.
class ControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void tapArea_pressedByMouseOrKeyboard_clicksOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("how");
        // Three kinds times four ways gives twelve rows, named like "button, Space".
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
        // All three are held as a TapArea, so the same presses and checks run on the base class
        // and on both controls built on it.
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
            // With the area at 160 by 60 this is the point (157, 30), 3 px from the right edge, so
            // the whole area has to take the click and not just its text or icon.
            QTest::mouseClick(area, Qt::LeftButton, {},
                              QPoint(area->width() - 3, area->height() / 2));
        } else {
            area->setFocus();
            // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them
            // apart, so each has its own row.
            const int key = how == QLatin1String("Return")  ? Qt::Key_Return
                            : how == QLatin1String("Enter") ? Qt::Key_Enter
                                                            : Qt::Key_Space;
            QTest::keyClick(area, Qt::Key(key));
        }

        // Exactly one: a control that answered both the press and the release would count two.
        QCOMPARE(clicks.count(), 1);
        QVERIFY(!area->accessibleName().isEmpty());
        QCOMPARE(area->focusPolicy(), Qt::StrongFocus);
    }

    // What the screen shows of a field's box, at the middle of its left edge:
    // a 1 px border in the outline shade, 2 px in the link shade with the
    // focus, and the surface inside. Read from the window as flushed, so a
    // border left stale after the focus moves shows.
    void textField_border_thickensInTheLinkShade_whileFocused()
    {
        const Theme& theme = Theme::current();
        QWidget window;
        FormKey key;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new TextField(key, 0, QStringLiteral("First"), {}, false);
        auto* second = new TextField(key, 1, QStringLiteral("Second"), {}, false);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        // A widget has the focus only while its window is active, so the border could not change
        // before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Gives the colours of three neighbouring pixels, going inwards from the left edge. The
        // position is mapped to the window because that is what gets grabbed.
        const auto edge = [&window](const TextField* field) {
            const QLineEdit* edit = field->findChild<QLineEdit*>();
            const QPoint left = edit->mapTo(&window, QPoint(0, edit->height() / 2));
            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            return QList<QColor>{shown.pixelColor(left), shown.pixelColor(left + QPoint(1, 0)),
                                 shown.pixelColor(left + QPoint(2, 0))};
        };
        // Going back to the first field checks that a border which has already thinned can thicken
        // again.
        for (TextField* focused : {first, second, first}) {
            focused->findChild<QLineEdit*>()->setFocus();
            // Retried, because the repaint reaches the screen only after the event loop has run.
            QTRY_COMPARE(edge(focused),
                         (QList<QColor>{theme.primaryText, theme.primaryText, theme.surface}));
            TextField* other = focused == first ? second : first;
            QTRY_COMPARE(edge(other), (QList<QColor>{theme.outline, theme.surface, theme.surface}));
        }
    }
};

QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
