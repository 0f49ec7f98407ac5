// SPDX-License-Identifier: MIT

#pragma once

#include <QFrame>

namespace toolkit {

// A white, rounded, slightly raised panel; content goes into its layout.
class Card : public QFrame
{
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace toolkit
