// SPDX-License-Identifier: MIT

#pragma once

#include <QWidget>

#include <vector>

class AccountRequest;
class QVBoxLayout;

namespace toolkit {
class Button;
class FormKey;
class TextField;
} // namespace toolkit

// The column that the login and sign-up forms share: a light panel over the
// page's background so that the fields stay readable, centred on the page,
// ending in a status line that says what became of the last request.
class EntryForm : public QWidget
{
    Q_OBJECT

public:
    // The fields keep their text, cursor and focus in `key`, so a covered
    // form comes back as it was left.
    explicit EntryForm(toolkit::FormKey& key, QWidget* parent = nullptr);

    void add(QWidget* widget, Qt::Alignment alignment = {});
    // The next field of the form, numbered in the order they are added.
    toolkit::TextField* addField(const QString& label, const QString& hint, bool obscured);
    // The form's action: Enter in any field presses it.
    void addSubmitButton(toolkit::Button* button);
    // The line keeps its height whether it shows anything or not, so a
    // message never moves the fields.
    void addStatusLine(AccountRequest& request);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    toolkit::FormKey& m_key;
    QWidget* m_panel;
    QVBoxLayout* m_column;
    std::vector<toolkit::TextField*> m_fields;
};
