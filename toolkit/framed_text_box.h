// SPDX-License-Identifier: MIT

#pragma once

#include <QLabel>

namespace toolkit {

// Text in a thin black frame. The frame is drawn on whole device pixels at
// any scale, so that none of its sides falls between two pixels and is lost.
class FramedTextBox : public QLabel
{
    Q_OBJECT

public:
    explicit FramedTextBox(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace toolkit
