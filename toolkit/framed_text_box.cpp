// SPDX-License-Identifier: MIT

#include "toolkit/framed_text_box.h"

namespace toolkit {

FramedTextBox::FramedTextBox(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setWordWrap(true);
    setMargin(6);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette framed = palette();
    framed.setColor(QPalette::WindowText, Qt::black);
    setPalette(framed);
}

} // namespace toolkit
