// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;

namespace toolkit {
class TapArea;
}

// How tests, benchmarks and the screenshot tour find their way around a
// view: by what a user (or a screen reader) sees, never by widget names.

// Runs what the event loop has queued, which includes deleting the views the
// page stack has dropped.
void settle();

// The tap area in `root` with this accessible name that shows when `root`
// does, or null.
toolkit::TapArea* findControl(const QWidget* root, const QString& name);

// The text field in `root` with this label, or null.
QLineEdit* findField(const QWidget* root, const QString& label);

// Whether a label in `root` that shows when `root` does reads exactly `text`.
bool showsText(const QWidget* root, const QString& text);
// What the labels in `root` that show when it does read, for a failure's
// message.
QStringList shownTexts(const QWidget* root);
