// SPDX-License-Identifier: MIT

#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QSize>

class QLabel;
class QLayout;
class QSpacerItem;
class QWidget;

namespace toolkit {

// Every length a widget tree was built with: fonts, fixed and bounded sizes,
// margins, gaps and spacers. Taken once, it lets the tree be drawn at any
// factor of its design and back again without losing a pixel to rounding.
class DesignSizes
{
public:
    explicit DesignSizes(QWidget* root);

    // Every length times `factor`; fonts times `fontFactor`.
    void apply(double factor, double fontFactor) const;

private:
    struct WidgetSizes
    {
        QPointer<QWidget> widget;
        int fontPixels;
        QSize minimum;
        QSize maximum;
        QMargins contents;
        int labelMargin;
    };
    struct LayoutSizes
    {
        QPointer<QLayout> layout;
        QMargins margins;
        int spacing;
    };
    struct SpacerSizes
    {
        QPointer<QLayout> layout;
        QSpacerItem* spacer;
        QSize size;
    };

    QList<WidgetSizes> m_widgets;
    QList<LayoutSizes> m_layouts;
    QList<SpacerSizes> m_spacers;
};

} // namespace toolkit
