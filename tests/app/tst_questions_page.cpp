// SPDX-License-Identifier: MIT

#include "app/questions_page.h"
#include "tests/app/app_fixture.h"

#include <QLabel>

namespace {

// Leaves the questions page on top. Logging in comes first because the FAQs control is pressed on
// the page it leads to.
void openQuestions(AppFixture& app)
{
    app.logIn();
    app.press(QStringLiteral("FAQs"));
}

// WCAG relative luminance of an sRGB colour.
double luminance(QRgb colour)
{
    // Scales 0..255 to 0..1 and undoes the sRGB curve, which is a straight line near black and a
    // power above it. A value of 128 becomes about 0.22, not 0.5.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

} // namespace

// Each test opens the page afresh in its own AppFixture and inspects the live widget tree, the
// page stack or the painted pixels.
class QuestionsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void page_showsItsTextsExactly()
    {
        AppFixture app;
        openQuestions(app);

        QStringList texts;
        for (const QLabel* label : app.view()->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        // Checked before the indexing of texts[5] and texts[6] below.
        QCOMPARE(texts.size(), qsizetype(7));
        // The order matters as well as the wording, and so do the odd spaces and line ends. The
        // last two texts are checked only for how they end.
        QCOMPARE(texts.mid(0, 5),
                 (QStringList{
                     QStringLiteral("Quillabee - FAQs"),
                     QStringLiteral("FAQs\n"),
                     QStringLiteral("How does this app work?\n"),
                     QStringLiteral(
                         "This app works by allowing you to complete selfcare tasks that allow you "
                         "to keep your 'pet' happy. With these points ,you also have the ability "
                         "to buy costume items for your pet that allow you to customize the way "
                         "your pet looks to your  heart's content. Enjoy! \n\n"),
                     QStringLiteral("Who are we?\n"),
                 }));
        QVERIFY(texts[5].endsWith(QStringLiteral("\n\n")));
        QVERIFY(texts[6].endsWith(QStringLiteral("\n")) &&
                !texts[6].endsWith(QStringLiteral("\n\n")));
        // Labels without text are not skipped here, so they must be bold and white too. Only the
        // title is let off.
        for (const QLabel* label : app.view()->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Quillabee - FAQs"))
                continue;
            QVERIFY(label->font().bold());
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        }
    }

    void page_offersNothingButItsBackControl()
    {
        AppFixture app;
        openQuestions(app);
        const auto controls = app.view()->findChildren<toolkit::TapArea*>();
        QCOMPARE(controls.size(), qsizetype(1));
        // Compares pointers: the one control must be the app bar's own back control, not another
        // that looks like it.
        QCOMPARE(controls.first(), app.appBar()->backControl());
    }

    void openBackAndOpenAgain_leavesOneQuestionsPageOnTop()
    {
        AppFixture app;
        openQuestions(app);
        app.press(QStringLiteral("Back"));
        app.press(QStringLiteral("FAQs"));

        int questionPages = 0;
        // Looks through the whole stack, since a questions page left behind under the top one
        // would not be seen from the top alone.
        for (std::size_t i = 0; i < app.stack().depth(); ++i)
            questionPages += dynamic_cast<const QuestionsPage*>(&app.stack().pageAt(i)) != nullptr;
        QCOMPARE(questionPages, 1);
        QVERIFY(app.topIs<QuestionsPage>());
        QCOMPARE(app.stack().depth(), std::size_t(3));
    }

    void whiteText_contrastsAtLeast4Point5To1WithWhatIsBehindIt()
    {
        AppFixture app;
        openQuestions(app);
        app.window->resize(480, 820);
        settle();
        QLabel* answer = nullptr;
        for (QLabel* label : app.view()->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("This app works")))
                answer = label;
        // The label has to be found before its parent is asked for; the parent is the column that
        // holds the texts.
        QVERIFY(answer);
        QWidget* column = answer->parentWidget();
        // What sits behind the text: the column with every text made clear.
        for (QLabel* label : column->findChildren<QLabel*>()) {
            // Only the colour changes, so the layout stays as it was and each label still marks
            // where its text lies.
            QPalette clear = label->palette();
            clear.setColor(QPalette::WindowText, Qt::transparent);
            label->setPalette(clear);
        }
        // Grabs from the view and not from the column, so that what the view paints behind the
        // column is included. The image starts at the column's corner, the same origin the labels'
        // geometry uses.
        const QImage behind =
            app.view()->grab(QRect(column->mapTo(app.view(), QPoint()), column->size())).toImage();

        // White text stands out least against the brightest spot, so a single pixel decides the
        // result.
        double brightest = 0;
        for (const QLabel* label : column->findChildren<QLabel*>()) {
            const QRect area = label->geometry();
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    brightest = std::max(brightest, luminance(behind.pixel(x, y)));
        }
        // White has luminance 1, which gives the 1.05. A brightest value of 0.18 yields about 4.57
        // and passes; 0.20 yields 4.2 and fails.
        const double contrast = 1.05 / (brightest + 0.05);
        qInfo("lowest contrast behind the text: %.1f:1", contrast);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }
};

QTEST_MAIN(QuestionsPageTest)
#include "tst_questions_page.moc"
