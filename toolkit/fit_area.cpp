// SPDX-License-Identifier: MIT

#include "toolkit/fit_area.h"

#include "toolkit/design_sizes.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <map>

namespace toolkit {

FitArea::FitArea(QWidget* body, Overflow overflow, QWidget* parent)
    : QWidget(parent), content(body), overflow(overflow)
{
    // The room is whatever the window leaves; the body's own wishes never
    // reach the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    if (overflow == Overflow::Scroll) {
        scroller = new QScrollArea(this);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setWidgetResizable(true);
        scroller->setWidget(body);
        // The page's background shows through.
        scroller->viewport()->setAutoFillBackground(false);
        body->setAutoFillBackground(false);
    } else {
        body->setParent(this);
    }
}

FitArea::~FitArea() = default;

QSize FitArea::sizeHint() const
{
    return content->sizeHint();
}

int FitArea::neededHeight(double fit, int width)
{
    if (fit != applied) {
        // By way of the design: measured straight after another factor,
        // some of Qt's cached sizes outlive a change of font.
        design->apply(1.0, 1.0);
        design->apply(fit, std::max(fit, fontFloor));
        applied = fit;
    }
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                    : content->sizeHint().height();
    const QSize minimum = content->minimumSizeHint();
    // Too narrow counts as too short: a smaller body is narrower too.
    if (minimum.width() > width)
        return QWIDGETSIZE_MAX;
    return std::max(height, minimum.height());
}

void FitArea::refit()
{
    if (!design) {
        // Taken once the body is complete and in the window, with its fonts
        // resolved.
        design = std::make_unique<DesignSizes>(content);
        for (QWidget* widget : content->findChildren<QWidget*>())
            if (widget->layout())
                widget->installEventFilter(this);
        content->installEventFilter(this);
    }
    fitting = true;
    const int width = this->width();
    const int room = height();
    const double floor = overflow == Overflow::Shrink ? shrinkFloor : scrollFloor;
    const int lastStep = static_cast<int>(std::lround((1.0 - floor) / step));
    const auto factorAt = [](int index) {
        return 1.0 - index * step;
    };
    std::map<int, int> measured;
    const auto fits = [&](int index) {
        return (measured[index] = neededHeight(factorAt(index), width)) <= room;
    };

    // The largest factor that fits; the needed height only grows with it.
    int chosen = 0;
    if (!fits(0)) {
        int tooLarge = 0;
        chosen = lastStep;
        if (fits(lastStep)) {
            while (chosen - tooLarge > 1) {
                const int middle = (tooLarge + chosen) / 2;
                (fits(middle) ? chosen : tooLarge) = middle;
            }
        }
    }
    // The heights between which this factor stays the right one: a drag of
    // the window's edge within them changes nothing but the body's size.
    if (chosen > 0 && !measured.count(chosen - 1))
        fits(chosen - 1);
    largerNeeds = chosen > 0 ? measured[chosen - 1] : QWIDGETSIZE_MAX;
    factor = factorAt(chosen);
    fittedHeight = neededHeight(factor, width);
    smallestRoom = chosen == lastStep ? 0 : fittedHeight;
    fittedFor = size();
    // Lays the body out for the sizes it now has. Its layouts were
    // invalidated many times over while searching, and one that Qt last
    // asked to lay out while its widget was still hidden would otherwise
    // wait for a request that never comes.
    for (QLayout* layout : content->findChildren<QLayout*>())
        if (layout->parentWidget() && layout->parentWidget()->layout() == layout)
            layout->activate();
    fitting = false;
}

void FitArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool sameFit =
        width() == fittedFor.width() && height() >= smallestRoom && height() < largerNeeds;
    if (!sameFit)
        refit();
    fittedFor = size();
    if (scroller)
        scroller->setGeometry(rect());
    else
        content->setGeometry(rect());
}

bool FitArea::eventFilter(QObject* watched, QEvent* event)
{
    // A body whose content changed, say a status line that got a longer
    // message, is fitted again once Qt has laid it out anew; one that
    // only passed on the sizes a fit gave it needs nothing.
    if (event->type() == QEvent::LayoutRequest && !fitting && !recheckPending) {
        recheckPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                recheckPending = false;
                if (neededHeight(factor, width()) == fittedHeight)
                    return;
                refit();
                if (!scroller)
                    content->setGeometry(rect());
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace toolkit
