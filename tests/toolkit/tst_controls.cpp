// SPDX-License-Identifier: MIT

#include "toolkit/button.h"
#include "toolkit/form_key.h"
#include "toolkit/icon_button.h"
#include "toolkit/tap_area.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "toolkit/wrapping_text.h"

#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace toolkit;

// Checks the toolkit's controls from outside: real clicks and key presses go in, and signals,
// drawn pixels and grabbed screen colours come out. The tap area test runs one body over three
// classes through their common base. The wrapping text test compares the height a label asks for
// with where its ink ends, and the border test moves the focus between two fields and reads their
// edges from the screen.
class ControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void tapArea_pressedByMouseOrKeyboard_clicksOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("how");
        // Three kinds times four ways to press make twelve rows, each with its own name, such as
        // "button, Space".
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
        // Held as the base class, so that the signal, the name and the focus policy are checked
        // the same way for all three kinds.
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
            // Near the right edge, at (157, 30) if the area keeps its 160 by 60, so the click must
            // count well away from the middle and not just on the text or icon.
            QTest::mouseClick(area, Qt::LeftButton, {},
                              QPoint(area->width() - 3, area->height() / 2));
        } else {
            area->setFocus();
            const int key = how == QLatin1String("Return")  ? Qt::Key_Return
                            : how == QLatin1String("Enter") ? Qt::Key_Enter
                                                            : Qt::Key_Space;
            QTest::keyClick(area, Qt::Key(key));
        }

        // Exactly one: a control that answered both the press and the release, or handled a key
        // twice, would count two.
        QCOMPARE(clicks.count(), 1);
        QVERIFY(!area->accessibleName().isEmpty());
        QCOMPARE(area->focusPolicy(), Qt::StrongFocus);
    }

    // What the screen shows of a field's box, at the middle of its left edge:
    // a 1 px border in the outline shade, 2 px in the link shade with the
    // focus, and the surface inside. Read from the window as flushed, so a
    // border left stale after the focus moves shows.
    void wrappingText_asksForTheHeightItsLinesTake_andBreaksALongWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        // The path has no spaces, so wrapping between words alone cannot fit it into a narrow
        // label.
        const QString path =
            QStringLiteral("C:\\Users\\Somebody\\AppData\\Roaming\\Quillabee\\accounts.sqlite3");
        const QString sentence =
            QStringLiteral("The account file in %1 is damaged and has been left as it is.")
                .arg(path);
        // From far narrower than the path to much wider, so that both breaking inside a word and
        // ordinary wrapping come up.
        for (const int width : {60, 150, 266, 332}) {
            QTest::addRow("a path alone, %d px", width) << path << width;
            QTest::addRow("a sentence with a path, %d px", width) << sentence << width;
        }
        QTest::addRow("one short line") << QStringLiteral("Logging in") << 332;
    }

    void wrappingText_asksForTheHeightItsLinesTake_andBreaksALongWord()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        WrappingText label(text);
        QFont font = label.font();
        // A size in pixels keeps the text's height from following the screen's DPI.
        font.setPixelSize(13);
        font.setBold(true);
        label.setFont(font);
        label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QPalette ink = label.palette();
        ink.setColor(QPalette::WindowText, Qt::black);
        label.setPalette(ink);

        // A layout does not go below the minimum hint, so a long word must not raise it above the
        // width on offer.
        QVERIFY(label.minimumSizeHint().width() <= width);
        const int needed = label.heightForWidth(width);
        // Given more room than it asked for, it draws nothing below it...
        const int room = needed + 3 * label.fontMetrics().height();
        label.resize(width, room);
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Empty render flags leave out the window background that render draws by default; with
        // the image cleared to transparent, a pixel with any alpha is then ink.
        label.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int lowestInk = -1;
        int rightmostInk = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    // Rows are scanned downwards, so the last one written is the lowest. Columns
                    // start again at 0 in each row, so the rightmost needs a maximum.
                    lowestInk = y;
                    rightmostInk = std::max(rightmostInk, x);
                }
        // A word longer than the line breaks instead of running into the
        // edge, where it would be cut off.
        QVERIFY2(rightmostInk < width - 1, qPrintable(QString::number(rightmostInk)));
        // With no ink lowestInk stays -1, which would pass the next check.
        QVERIFY2(lowestInk >= 0, "nothing drawn");
        // Rows count from 0: a label that asks for 32 px owns rows 0 to 31, so ink in row 32 would
        // be cut off.
        QVERIFY2(lowestInk < needed,
                 qPrintable(QStringLiteral("ink at %1, asked for %2").arg(lowestInk).arg(needed)));
        // ...and asks for no more than one line beyond what it draws.
        QVERIFY2(
            needed - lowestInk <= label.fontMetrics().height(),
            qPrintable(QStringLiteral("ink ends at %1, asked for %2").arg(lowestInk).arg(needed)));
    }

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
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Gives three neighbouring pixels, going inwards from the left edge at mid-height. The
        // line edit's position is mapped to the window because the grab starts at the window's
        // corner.
        const auto edge = [&window](const TextField* field) {
            const QLineEdit* edit = field->findChild<QLineEdit*>();
            const QPoint left = edit->mapTo(&window, QPoint(0, edit->height() / 2));
            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            return QList<QColor>{shown.pixelColor(left), shown.pixelColor(left + QPoint(1, 0)),
                                 shown.pixelColor(left + QPoint(2, 0))};
        };
        // Going back to the first field shows each of the two both gaining the focus and losing
        // it.
        for (TextField* focused : {first, second, first}) {
            focused->findChild<QLineEdit*>()->setFocus();
            // The repaint comes through the event loop, so the comparison is retried, with a fresh
            // grab each time. A focused edge reads border, border, surface; an unfocused one
            // border, surface, surface.
            QTRY_COMPARE(edge(focused),
                         (QList<QColor>{theme.primaryText, theme.primaryText, theme.surface}));
            TextField* other = focused == first ? second : first;
            QTRY_COMPARE(edge(other), (QList<QColor>{theme.outline, theme.surface, theme.surface}));
        }
    }
};

QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
