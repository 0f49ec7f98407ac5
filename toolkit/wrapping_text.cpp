// SPDX-License-Identifier: MIT

#include "toolkit/wrapping_text.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// As wide as a line of a book: wider than this, text is hard to follow.
constexpr int preferredLineCharacters = 60;
// Narrower than this, a line holds too little to be read.
constexpr int fewestLineCharacters = 4;

} // namespace

WrappingText::WrappingText(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // The painting below lays out the characters of text() as they stand, so markup must not be
    // interpreted.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QMargins WrappingText::around() const
{
    const int frame = frameWidth() + margin();
    return contentsMargins() + QMargins(frame, frame, frame, frame);
}

// Measuring and painting both come through here, so the height a layout reserves matches the lines
// drawn for the same width.
qreal WrappingText::layOut(QTextLayout& layout, qreal width) const
{
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(text());
    layout.setFont(font());
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal leading = fontMetrics().leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it is set before the height is read
        // and the next line created.
        line.setLineWidth(width);
        if (height > 0)
            height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingText::heightForWidth(int width) const
{
    // Without text only the margins count, with no line reserved.
    if (text().isEmpty())
        return around().top() + around().bottom();
    QTextLayout layout;
    const QMargins margins = around();
    // A width smaller than the margins still leaves one pixel to lay out in.
    const qreal inner = std::max(1, width - margins.left() - margins.right());
    return static_cast<int>(std::ceil(layOut(layout, inner))) + margins.top() + margins.bottom();
}

QSize WrappingText::sizeHint() const
{
    const QMargins margins = around();
    // With characters averaging 7 pixels the cap is 420: text 300 wide keeps one line, text 900
    // wide wraps.
    const int natural = fontMetrics().horizontalAdvance(text());
    const int width =
        std::min(natural, fontMetrics().averageCharWidth() * preferredLineCharacters) +
        margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize WrappingText::minimumSizeHint() const
{
    const QMargins margins = around();
    const int width =
        fontMetrics().averageCharWidth() * fewestLineCharacters + margins.left() + margins.right();
    // Room for one line only; the height for all of them comes from heightForWidth().
    return QSize(width, fontMetrics().height() + margins.top() + margins.bottom());
}

void WrappingText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect inside = rect().marginsRemoved(around());
    QTextLayout layout;
    const qreal height = layOut(layout, inside.width());
    qreal top = inside.top();
    // QRect::bottom() is the last row inside, hence the 1: top 10 and height 50 give 59, and text
    // 20 high starts at 40.
    if (alignment() & Qt::AlignBottom)
        top = inside.bottom() + 1 - height;
    else if (alignment() & Qt::AlignVCenter)
        top = inside.top() + (inside.height() - height) / 2;
    // An enabled label keeps its active colour even when its window loses focus.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(inside.left(), top));
}

} // namespace toolkit
