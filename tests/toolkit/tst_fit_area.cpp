// SPDX-License-Identifier: MIT

#include "tests/support/widget_queries.h"
#include "toolkit/fit_area.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace toolkit;

namespace {

// A column of a fixed-size picture stand-in, a gap and a wrapped text, what
// a page body is made of, shown in a fit area of the given size.
struct Column
{
    // Margins, picture and gap alone need 10 + 200 + 20 + 10 = 240 px before the text gets any, so
    // an area 600 px tall has room to spare while 180 or 120 is too short.
    Column(FitArea::Overflow overflow, QSize size)
    {
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(8);
        picture->setFixedSize(200, 200);
        layout->addWidget(picture);
        layout->addSpacing(20);
        QFont font = text->font();
        font.setPixelSize(16);
        text->setFont(font);
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addStretch(1);

        area = std::make_unique<FitArea>(body, overflow);
        area->resize(size);
        area->show();
        // The fit must be finished before a test reads any size.
        settle();
    }

    QWidget* body = new QWidget;
    QWidget* picture = new QWidget;
    QLabel* text = new QLabel(QStringLiteral("A line of text."));
    // Owns the body.
    std::unique_ptr<FitArea> area;
};

// Either measure is enough to count as fitting, so a test that expects no fit knows that both are
// too tall. The wrapped text is what gives the body a height that depends on its width.
bool fitsIn(const QWidget* body, const QWidget* area)
{
    return body->heightForWidth(body->width()) <= area->height() ||
           body->sizeHint().height() <= area->height();
}

} // namespace

// Checks how a fit area makes a body fit a height that is too small for it. Each test builds a
// Column at a chosen size, changes the area or the text, settles, and then compares the fit factor
// with the sizes the widgets really got. The shrinking mode has to fit the body whole, while the
// scrolling mode stops at a floor and scrolls the rest.
class FitAreaTest : public QObject
{
    Q_OBJECT

private slots:
    void shrink_whenShortThenTallAgain_returnsToTheExactDesign()
    {
        Column column(FitArea::Overflow::Shrink, QSize(300, 600));
        FitArea& area = *column.area;
        QCOMPARE(area.fitFactor(), 1.0);

        // 180 px is less than the picture alone, so the picture and the font both have to give
        // way.
        area.resize(300, 180);
        settle();
        QVERIFY(area.fitFactor() < 1.0);
        QVERIFY(column.picture->height() < 200);
        QVERIFY(column.text->font().pixelSize() < 16);
        // The text must still have the height its wrapped lines need, or it would be cut off.
        QVERIFY(column.text->height() >= column.text->heightForWidth(column.text->width()));

        area.resize(300, 600);
        settle();
        // These checks are exact: sizes scaled back up from already rounded ones could end a pixel
        // off the design.
        QCOMPARE(area.fitFactor(), 1.0);
        QCOMPARE(column.picture->size(), QSize(200, 200));
        QCOMPARE(column.text->font().pixelSize(), 16);
    }

    void shrink_bodyGrowsAfterFitting_fitsAgain()
    {
        Column column(FitArea::Overflow::Shrink, QSize(300, 300));
        const FitArea& area = *column.area;
        const double before = area.fitFactor();

        // Say a message that arrives later and takes several lines.
        column.text->setText(QStringLiteral("A much longer text that wraps onto one line after "
                                            "another once it has arrived in the column."));
        settle();
        // A second round delivers what the first one left queued.
        settle();
        QVERIFY(area.fitFactor() < before);
        QVERIFY(column.text->height() >= column.text->heightForWidth(column.text->width()));
        // The last line of the text has to end inside the area, not just the layout.
        QVERIFY(column.text->geometry().bottom() < area.height());
    }

    void scroll_tooShortEvenSmaller_scrollsAtItsFloor()
    {
        Column column(FitArea::Overflow::Scroll, QSize(300, 120));
        const FitArea& area = *column.area;
        QCOMPARE(area.fitFactor(), FitArea::scrollFloor);
        auto* scroller = area.findChild<QScrollArea*>();
        QVERIFY(scroller);
        QVERIFY(scroller->verticalScrollBar()->isVisible());
        // Even at the floor the body is too tall, which is why the scroll bar is needed.
        QVERIFY(!fitsIn(column.body, &area));
        // The picture shrinks by the floor factor and no further.
        QCOMPARE(column.picture->height(), qRound(200 * FitArea::scrollFloor));
    }
};

QTEST_MAIN(FitAreaTest)
#include "tst_fit_area.moc"
