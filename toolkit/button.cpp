// SPDX-License-Identifier: MIT

#include "toolkit/button.h"

#include "toolkit/rounded_face.h"
#include "toolkit/theme.h"

#include <QFontInfo>
#include <QPainter>
#include <QPainterPath>

namespace toolkit {

// Draws a text button and sizes it from its font. Raised gets a shadow and a filled face that both
// change while it is pressed; any other style stays bare until hovered or pressed, then gets a
// tint. Colours come from the current theme at each paint.
Button::Button(const QString& text, Style style, QWidget* parent)
    : TapArea(text, parent), m_style(style)
{
    setText(text);
}

QSize Button::sizeHint() const
{
    // Padding grows and shrinks with the text, so a button drawn smaller in
    // a short window keeps its proportions.
    const QFontMetrics metrics(font());
    // QFontInfo, since QFont::pixelSize() is -1 for a font set in points.
    const double em = QFontInfo(font()).pixelSize();
    // At 14 pixels the padding is 32 wide and 16 high, and the height is at least 40.
    return QSize(metrics.horizontalAdvance(text()) + qRound(em * 16 / 7),
                 std::max(metrics.height() + qRound(em * 8 / 7), qRound(em * 20 / 7)));
}

void Button::paintEvent(QPaintEvent*)
{
    const Theme& theme = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room inside the widget for the shadow, which is shifted down by up to 2.
    const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);

    QColor textColour = theme.primaryText;
    if (m_style == Style::Raised) {
        // A soft drop shadow, then the face.
        QColor shadow = theme.shadow;
        if (isDown())
            shadow.setAlphaF(shadow.alphaF() * 2 / 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(face.translated(0, isDown() ? 1 : 2), 8, 8);
        paintRoundedFace(painter, face, 8, isDown() ? theme.primaryPressed : theme.primary,
                         theme.buttonEdge);
        textColour = isDown() ? theme.onPrimaryPressed : theme.onPrimary;
    } else if (underMouse() || isDown()) {
        QColor hover = theme.primary;
        hover.setAlpha(isDown() ? 50 : 28);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(face, 8, 8);
    }
    painter.setPen(textColour);
    painter.setFont(font());
    painter.drawText(face, Qt::AlignCenter, text());
}

} // namespace toolkit
