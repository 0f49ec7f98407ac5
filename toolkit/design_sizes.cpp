// SPDX-License-Identifier: MIT

#include "toolkit/design_sizes.h"

#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// No text is drawn smaller than this, nor smaller than it was made.
constexpr int smallestFont = 11;

int scaled(int length, double factor)
{
    return static_cast<int>(std::lround(length * factor));
}

QSize scaledMinimum(QSize minimum, double factor)
{
    return QSize(scaled(minimum.width(), factor), scaled(minimum.height(), factor));
}

// An unbounded side stays unbounded.
QSize scaledMaximum(QSize maximum, double factor)
{
    const auto side = [factor](int length) {
        return length >= QWIDGETSIZE_MAX ? length : scaled(length, factor);
    };
    return QSize(side(maximum.width()), side(maximum.height()));
}

QMargins scaledMargins(const QMargins& margins, double factor)
{
    return QMargins(scaled(margins.left(), factor), scaled(margins.top(), factor),
                    scaled(margins.right(), factor), scaled(margins.bottom(), factor));
}

int pixelsOf(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

} // namespace

DesignSizes::DesignSizes(QWidget* root)
{
    QList<QWidget*> all{root};
    all += root->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        const auto* label = qobject_cast<QLabel*>(widget);
        m_widgets.append({widget, pixelsOf(widget->font()), widget->minimumSize(),
                          widget->maximumSize(), widget->contentsMargins(),
                          label ? label->margin() : 0});
    }
    QList<QLayout*> allLayouts = root->findChildren<QLayout*>();
    for (QLayout* layout : allLayouts) {
        m_layouts.append({layout, layout->contentsMargins(), layout->spacing()});
        for (int index = 0; index < layout->count(); ++index)
            if (QSpacerItem* spacer = layout->itemAt(index)->spacerItem())
                m_spacers.append({layout, spacer, spacer->sizeHint()});
    }
}

void DesignSizes::apply(double factor, double fontFactor) const
{
    for (const WidgetSizes& sizes : m_widgets) {
        QWidget* widget = sizes.widget;
        if (!widget)
            continue;
        const int pixels = std::max(std::min(sizes.fontPixels, smallestFont),
                                    scaled(sizes.fontPixels, fontFactor));
        if (pixelsOf(widget->font()) != pixels) {
            QFont font = widget->font();
            font.setPixelSize(pixels);
            widget->setFont(font);
        }
        // Only lengths that were set: a widget left to its layout stays so.
        if (!sizes.minimum.isNull())
            widget->setMinimumSize(scaledMinimum(sizes.minimum, factor));
        if (sizes.maximum != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
            widget->setMaximumSize(scaledMaximum(sizes.maximum, factor));
        if (!sizes.contents.isNull())
            widget->setContentsMargins(scaledMargins(sizes.contents, factor));
        if (sizes.labelMargin > 0)
            static_cast<QLabel*>(widget)->setMargin(scaled(sizes.labelMargin, factor));
    }
    for (const LayoutSizes& sizes : m_layouts) {
        if (!sizes.layout)
            continue;
        sizes.layout->setContentsMargins(scaledMargins(sizes.margins, factor));
        // Setting a layout's spacing asks for a new layout even when it is
        // the same.
        if (sizes.spacing >= 0 && sizes.layout->spacing() != scaled(sizes.spacing, factor))
            sizes.layout->setSpacing(scaled(sizes.spacing, factor));
    }
    for (const SpacerSizes& sizes : m_spacers) {
        if (!sizes.layout || sizes.size.isNull())
            continue;
        const QSize size(scaled(sizes.size.width(), factor), scaled(sizes.size.height(), factor));
        if (sizes.spacer->sizeHint() == size)
            continue;
        const QSizePolicy policy = sizes.spacer->sizePolicy();
        sizes.spacer->changeSize(size.width(), size.height(), policy.horizontalPolicy(),
                                 policy.verticalPolicy());
        sizes.layout->invalidate();
    }
    // Layouts and their items keep the sizes they last worked out, and only
    // some of those hear of a new font: so all of them work their sizes out
    // again, as Qt itself does before it lays a widget out.
    for (const LayoutSizes& sizes : m_layouts) {
        if (!sizes.layout)
            continue;
        for (int index = 0; index < sizes.layout->count(); ++index)
            sizes.layout->itemAt(index)->invalidate();
        sizes.layout->invalidate();
    }
}

} // namespace toolkit
