// SPDX-License-Identifier: MIT

#pragma once

#include <QWidget>

class AccountRequest;
class QLabel;
class QVBoxLayout;

// The column that the login and sign-up forms share: a light panel over the
// page's background so that the fields stay readable, centred on the page,
// ending in a status line that says what became of the last request.
class EntryForm : public QWidget
{
    Q_OBJECT

public:
    explicit EntryForm(QWidget* parent = nullptr);

    void add(QWidget* widget, Qt::Alignment alignment = {});
    void addSpacing(int pixels);
    // The line keeps its height whether it shows anything or not, so a
    // message never moves the fields.
    void addStatusLine(AccountRequest& request);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* panel;
    QVBoxLayout* column;
};
