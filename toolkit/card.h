// SPDX-License-Identifier: MIT

#pragma once

#include <QWidget>

namespace toolkit {

// A white, rounded, slightly raised panel; content goes into its layout.
// A plain widget rather than a QFrame: screen readers on Linux take a QFrame
// for a window of its own and ignore the focus of every control inside it.
class Card : public QWidget
{
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace toolkit
