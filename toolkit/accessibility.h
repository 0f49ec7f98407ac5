// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace toolkit {

// What a screen reader hears when a page shows: its title, then one line
// that sums the page up. The page stack moves the keyboard focus onto a view
// whose build chose no field, and screen readers speak a newly focused
// object's name and then more: Orca (AT-SPI) its description, Narrator (UI
// Automation) its help text. So the title is the view's accessible name and
// the summary both its description and its help text. Nothing on screen
// changes.
void setPageAnnouncement(QWidget* view, const QString& title, const QString& summary);
// For a page that opens with the focus in one of its fields: a screen reader
// then speaks that field and nothing of the page around it. So the page's
// title and summary also go out as a notification that shows with the page,
// after the field has taken the focus. Call it once the view has its
// announcement and all its children.
void addPageNotice(QWidget* view);

// Makes `line` a status line: to assistive technology a notification whose
// name is the text it shows. Its text is set with setStatusText().
void makeStatusLine(QLabel* line);

enum class StatusChange {
    Quiet,     // the line shows its message again, e.g. in a rebuilt page
    Announced, // a new message, which screen readers speak at once
};
// Shows `text` in a status line. An empty line is hidden and keeps its
// place, so that a screen reader says no bare "notification" when its page
// shows; a hidden line that gets a message shows, which screen readers hear.
// An announced message is spoken by Orca and Narrator as it appears.
void setStatusText(QLabel* line, const QString& text, StatusChange change);

} // namespace toolkit
