// SPDX-License-Identifier: MIT

#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace toolkit {

class FormKey;

// A labelled one-line text field bound to a slot of a FormKey: it starts with
// what the key remembers and writes every edit and cursor move back to it.
class TextField : public QWidget
{
    Q_OBJECT

public:
    TextField(FormKey& key, std::size_t slot, const QString& label, const QString& hint,
              bool obscured, QWidget* parent = nullptr);

    QString text() const;

signals:
    // Enter or Return in the field.
    void submitted();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_caption;
    QLineEdit* m_edit;
    // The field had the focus when its form was last shown.
    bool m_focusOnShow = false;
};

} // namespace toolkit
