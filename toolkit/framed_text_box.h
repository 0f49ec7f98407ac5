// SPDX-License-Identifier: MIT

#pragma once

#include <QLabel>

namespace toolkit {

// Text in a thin black frame.
class FramedTextBox : public QLabel
{
    Q_OBJECT

public:
    explicit FramedTextBox(const QString& text, QWidget* parent = nullptr);
};

} // namespace toolkit
