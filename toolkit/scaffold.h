// SPDX-License-Identifier: MIT

#pragma once

#include <QPixmap>
#include <QWidget>

class QVBoxLayout;

namespace toolkit {

class AppBar;

// The frame of one page: an optional app bar on top, the body below it, and
// an optional picture that covers the whole page behind both.
class Scaffold : public QWidget
{
    Q_OBJECT

public:
    explicit Scaffold(QWidget* parent = nullptr);

    void setAppBar(AppBar* bar);
    void setBody(QWidget* body);
    void setBackground(const QString& assetKey);

    AppBar* appBar() const { return bar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column;
    AppBar* bar = nullptr;
    QPixmap background;
};

} // namespace toolkit
