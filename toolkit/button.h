// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/tap_area.h"

namespace toolkit {

// A labelled button: flat text on the page, or raised in the primary colour.
class Button : public TapArea
{
    Q_OBJECT

public:
    enum class Style { Text, Raised };

    Button(const QString& text, Style style, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
};

} // namespace toolkit
