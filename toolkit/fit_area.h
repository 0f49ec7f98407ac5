// SPDX-License-Identifier: MIT

#pragma once

#include <QWidget>

#include <memory>

class QScrollArea;

namespace toolkit {

class DesignSizes;

// Holds a page's body and makes it fit whatever room the window leaves it.
// The body is built at its design size; where the room is too short for it,
// the whole body is drawn smaller in proportion (gaps, pictures, fixed sizes,
// and fonts down to a readable floor) by one fit factor, so that nothing is
// cut off and nothing is drawn over anything else. A body that may scroll
// shrinks less far and scrolls beyond that. The area itself never asks the
// window for room: pages adapt to the window, not the window to pages.
class FitArea : public QWidget
{
    Q_OBJECT

public:
    enum class Overflow {
        Shrink, // the body always fits, however short the room
        Scroll, // the body shrinks a little, then scrolls
    };

    // The smallest factor each kind of body is drawn at, and the smallest
    // factor a font is drawn at, so that text stays readable when the rest
    // of a body gets smaller still.
    static constexpr double shrinkFloor = 0.4;
    static constexpr double scrollFloor = 0.8;
    static constexpr double fontFloor = 0.72;
    // Factors go in steps, so that dragging a window's edge changes fonts a
    // few times rather than at every pixel.
    static constexpr double step = 0.02;

    FitArea(QWidget* body, Overflow overflow, QWidget* parent = nullptr);
    ~FitArea() override;

    // 1 at the design size; smaller while the body is drawn smaller.
    double fitFactor() const { return m_factor; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The height the body needs at `width` when drawn at `fit`.
    int neededHeight(double fit, int width);
    void refit();

    QWidget* m_content;
    Overflow m_overflow;
    QScrollArea* m_scroller = nullptr;
    std::unique_ptr<DesignSizes> m_design;
    double m_factor = 1.0;
    // The factor the body is drawn at right now, which a search for the
    // right one changes on its way.
    double m_applied = 1.0;
    // What the last fit measured, so that a body asking for a new layout
    // is fitted again only when what it needs has changed.
    QSize m_fittedFor;
    int m_fittedHeight = -1;
    // The room in which the present factor stays the right one.
    int m_smallestRoom = 0;
    int m_largerNeeds = 0;
    bool m_fitting = false;
    bool m_recheckPending = false;
};

} // namespace toolkit
