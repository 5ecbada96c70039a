/*
 * A list view that hands its delegates the row colours and keeps the reader's place when rows
 * re-wrap at a new width. Colours come from the palette or, under any style sheet, from two hidden
 * labels named for the style sheet's selectors. They are cached in FColours until a style or
 * palette change. When rows follow the width, resizeEvent records the place in FAnchor and asks
 * for a delayed layout. doItemsLayout then scrolls back to that place, repeating while the layout
 * keeps changing the viewport's width through the scroll bar.
 */
#include "mpListView.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

bool underStyleSheet(const QWidget* _widget) {
    // A sheet on the application or on this widget or any of its ancestors counts.
    if (!qApp->styleSheet().isEmpty())
        return true;
    for (const QWidget* w = _widget; w != nullptr; w = w->parentWidget()) {
        if (!w->styleSheet().isEmpty())
            return true;
    }
    return false;
}

QLabel* probe(QWidget* _parent, const char* _name) {
    // Children of the view, so they are styled by the same rules, and kept hidden so they never
    // show.
    auto* label = new QLabel(_parent);
    label->setObjectName(QString::fromLatin1(_name));
    label->hide();
    return label;
}

QColor ink(const QLabel& _label, QPalette::ColorGroup _group) {
    return _label.palette().color(_group, _label.foregroundRole());
}

constexpr int kLayoutPasses = 3; // a narrower width can bring the scroll bar, which narrows it once more

} // namespace

TMPListView::TMPListView(QWidget* _parent)
    : QListView(_parent), FTextProbe(probe(this, "FDropLabel")), FSecondaryProbe(probe(this, "FTypeLabel")) {
    // The pointer's place inside a row decides what the row paints (the import button's hover).
    setMouseTracking(true);
}

TMPRowColours TMPListView::coloursOf(const QWidget* _widget, const QPalette& _palette) {
    if (const auto* view = qobject_cast<const TMPListView*>(_widget))
        return view->rowColours();
    // Covers a widget that is not a TMPListView, or none at all.
    return TMPRowColours::fromPalette(_palette);
}

const TMPRowColours& TMPListView::rowColours() const {
    if (FColours)
        return *FColours;
    TMPRowColours colours = TMPRowColours::fromPalette(palette());
    if (underStyleSheet(this)) {
        // Polishing applies the style sheet to the labels' palettes before their colours are read.
        FTextProbe->ensurePolished();
        FSecondaryProbe->ensurePolished();
        colours.text = ink(*FTextProbe, QPalette::Active);
        colours.textDisabled = ink(*FTextProbe, QPalette::Disabled);
        colours.secondary = ink(*FSecondaryProbe, QPalette::Active);
        colours.secondaryDisabled = ink(*FSecondaryProbe, QPalette::Disabled);
        colours.buttonHover = colours.text;
        // The hover fill is the text colour at 40 of 255 alpha.
        colours.buttonHover.setAlpha(40);
    }
    FColours = colours;
    return *FColours;
}

void TMPListView::changeEvent(QEvent* _event) {
    if (_event->type() == QEvent::StyleChange || _event->type() == QEvent::PaletteChange)
        FColours.reset();
    QListView::changeEvent(_event);
}

void TMPListView::mouseMoveEvent(QMouseEvent* _event) {
    QListView::mouseMoveEvent(_event);
    // Repaints the row under the pointer so its import button can show or drop its hover fill.
    const QModelIndex under = indexAt(_event->position().toPoint());
    if (under.isValid())
        viewport()->update(visualRect(under));
}

void TMPListView::resizeEvent(QResizeEvent* _event) {
    QListView::resizeEvent(_event);
    // Nothing to do unless rows follow the width and the width differs from the one last laid out.
    if (!FFollowWidth || viewport()->width() == FLaidOutWidth)
        return;
    if (!FAnchor) {
        // The place is taken before any layout at the new width, while rows are still placed for
        // the old one. Later resizes in the same wait keep it.
        FAnchor = placeInList();
        FPasses = 0;
    }
    // Laid out when the view next needs its rows (paint, scroll), once for a burst of resizes.
    scheduleDelayedItemsLayout();
}

void TMPListView::doItemsLayout() {
    // Noted before laying out, so the check below can tell whether the layout itself moved the
    // width.
    FLaidOutWidth = viewport()->width();
    QListView::doItemsLayout();
    if (!FAnchor)
        return;
    goTo(*FAnchor);
    // The layout brought or took the scroll bar, so another width waits: keep the place for it.
    if (viewport()->width() == FLaidOutWidth || ++FPasses >= kLayoutPasses)
        FAnchor.reset();
}

TMPListView::TPlace TMPListView::placeInList() const {
    const QScrollBar* bar = verticalScrollBar();
    TPlace place;
    // A list that cannot scroll has a maximum of 0, so it counts as at its end.
    place.atEnd = bar->value() >= bar->maximum();
    place.top = indexAt(QPoint(1, 1));
    // Zero or negative: how far the top row sticks out above the viewport, for example -12.
    place.above = place.top.isValid() ? visualRect(place.top).top() : 0;
    return place;
}

void TMPListView::goTo(const TPlace& _place) {
    if (_place.atEnd) {
        scrollToBottom();
        return;
    }
    if (!_place.top.isValid())
        return;
    scrollTo(_place.top, QAbstractItemView::PositionAtTop);
    // With above at -12, the bar moves 12 further on, so the row is again cut by the same amount.
    verticalScrollBar()->setValue(verticalScrollBar()->value() - _place.above);
}
