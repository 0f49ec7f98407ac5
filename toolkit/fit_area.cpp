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
    : QWidget(parent), m_content(body), m_overflow(overflow)
{
    // The room is whatever the window leaves; the body's own wishes never
    // reach the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    if (overflow == Overflow::Scroll) {
        m_scroller = new QScrollArea(this);
        m_scroller->setFrameShape(QFrame::NoFrame);
        m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroller->setWidgetResizable(true);
        m_scroller->setWidget(body);
        // The page's background shows through.
        m_scroller->viewport()->setAutoFillBackground(false);
        body->setAutoFillBackground(false);
    } else {
        body->setParent(this);
    }
}

FitArea::~FitArea() = default;

QSize FitArea::sizeHint() const
{
    return m_content->sizeHint();
}

int FitArea::neededHeight(double fit, int width)
{
    if (fit != m_applied) {
        // By way of the design: measured straight after another factor,
        // some of Qt's cached sizes outlive a change of font.
        m_design->apply(1.0, 1.0);
        m_design->apply(fit, std::max(fit, fontFloor));
        m_applied = fit;
    }
    const int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                      : m_content->sizeHint().height();
    const QSize minimum = m_content->minimumSizeHint();
    // Too narrow counts as too short: a smaller body is narrower too.
    if (minimum.width() > width)
        return QWIDGETSIZE_MAX;
    return std::max(height, minimum.height());
}

void FitArea::refit()
{
    if (!m_design) {
        // Taken once the body is complete and in the window, with its fonts
        // resolved.
        m_design = std::make_unique<DesignSizes>(m_content);
        for (QWidget* widget : m_content->findChildren<QWidget*>())
            if (widget->layout())
                widget->installEventFilter(this);
        m_content->installEventFilter(this);
    }
    m_fitting = true;
    const int width = this->width();
    const int room = height();
    const double floor = m_overflow == Overflow::Shrink ? shrinkFloor : scrollFloor;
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
    m_largerNeeds = chosen > 0 ? measured[chosen - 1] : QWIDGETSIZE_MAX;
    m_factor = factorAt(chosen);
    m_fittedHeight = neededHeight(m_factor, width);
    m_smallestRoom = chosen == lastStep ? 0 : m_fittedHeight;
    m_fittedFor = size();
    // Lays the body out for the sizes it now has. Its layouts were
    // invalidated many times over while searching, and one that Qt last
    // asked to lay out while its widget was still hidden would otherwise
    // wait for a request that never comes.
    for (QLayout* layout : m_content->findChildren<QLayout*>())
        if (layout->parentWidget() && layout->parentWidget()->layout() == layout)
            layout->activate();
    m_fitting = false;
}

void FitArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool sameFit =
        width() == m_fittedFor.width() && height() >= m_smallestRoom && height() < m_largerNeeds;
    if (!sameFit)
        refit();
    m_fittedFor = size();
    if (m_scroller)
        m_scroller->setGeometry(rect());
    else
        m_content->setGeometry(rect());
}

bool FitArea::eventFilter(QObject* watched, QEvent* event)
{
    // A body whose content changed, say a status line that got a longer
    // message, is fitted again once Qt has laid it out anew; one that
    // only passed on the sizes a fit gave it needs nothing.
    if (event->type() == QEvent::LayoutRequest && !m_fitting && !m_recheckPending) {
        m_recheckPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_recheckPending = false;
                if (neededHeight(m_factor, width()) == m_fittedHeight)
                    return;
                refit();
                if (!m_scroller)
                    m_content->setGeometry(rect());
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace toolkit
