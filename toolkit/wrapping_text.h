// SPDX-License-Identifier: MIT

#pragma once

#include <QLabel>

class QTextLayout;

namespace toolkit {

// Plain text that wraps at spaces and, where a word is longer than the line,
// inside the word: a file path in a message breaks across lines rather than
// running past the edge. A QLabel wraps only at spaces and asks for the
// longest word's width, more than a narrow window has.
class WrappingText : public QLabel
{
    Q_OBJECT

public:
    explicit WrappingText(const QString& text = {}, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines `width` wide and returns their height.
    qreal layOut(QTextLayout& layout, qreal width) const;
    // What the frame, the contents margins and the label's margin take.
    QMargins around() const;
};

} // namespace toolkit
