// SPDX-License-Identifier: MIT

#include "toolkit/framed_text_box.h"

#include "toolkit/theme.h"

namespace toolkit {

FramedTextBox::FramedTextBox(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setWordWrap(true);
    setMargin(6);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // QFrame draws its plain box in the text colour.
    QPalette framed = palette();
    framed.setColor(QPalette::WindowText, Theme::current().frame);
    setPalette(framed);
}

} // namespace toolkit
