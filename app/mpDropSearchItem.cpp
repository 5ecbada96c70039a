/*
 * Builds the row widget for one search hit: a label panel with the alias and type name, and an
 * import button that carries the drop's address as a property. A click hands the button to the
 * caller's callback, and buttonDrop reads the drop back from it. The item object is parented to
 * the base panel, so it ends with the row.
 */
#include "mpDropSearchItem.h"

#include "mpDrop.h"
#include "mpRowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 54;
constexpr int kButtonWidth = 50;
constexpr int kIconSize = 32;
constexpr const char* kDropTag = "mpDrop";

} // namespace

TMPDropSearchItem::TMPDropSearchItem(QListWidgetItem* _owner, TMosspostBean& _drop, const QIcon& _icon,
                                     TImportClick _onBtnClick)
    : FDrop(&_drop), FimgList(_icon) {
    QListWidget& list = TMPRowView::listOf(_owner);
    FPanelBase = new QWidget;
    FPanelBase->setObjectName("FPanelBase");
    setParent(FPanelBase);
    FPanelLabel = new QWidget(FPanelBase);
    FPanelLabel->setObjectName("FPanelLabel");
    FDropLabel = TMPRowView::makeLabel(FPanelLabel, "FDropLabel", _drop.alias(), 3);
    FTypeLabel = TMPRowView::makeLabel(FPanelLabel, "FTypeLabel", _drop.typeName(), 7);
    FImportButton = new QToolButton(FPanelBase);
    FImportButton->setObjectName("FImportButton");
    // The address is stored as void* so that buttonDrop can find the drop from the sender alone.
    // It stays valid only while the caller's list keeps the drop.
    FImportButton->setProperty(kDropTag, QVariant::fromValue(static_cast<void*>(FDrop)));
    connect(FImportButton, &QToolButton::clicked, this,
            [button = FImportButton, onClick = std::move(_onBtnClick)] {
                if (onClick)
                    onClick(button);
            });
    layout();
    _owner->setToolTip(QString::fromStdString(_drop.alias()));
    list.setItemWidget(_owner, FPanelBase);
}

TMPDropSearchItem* TMPDropSearchItem::fromRow(const QListWidgetItem* _row) {
    return TMPRowView::viewOf<TMPDropSearchItem>(_row);
}

TMosspostBean* TMPDropSearchItem::buttonDrop(const QObject* _button) {
    if (_button == nullptr)
        return nullptr;
    // An object without the tag yields an invalid QVariant, whose void* value is null, so any
    // other object gives nullptr.
    return static_cast<TMosspostBean*>(_button->property(kDropTag).value<void*>());
}

int TMPDropSearchItem::height() const {
    return kRowHeight;
}

QAbstractButton* TMPDropSearchItem::importButton() const {
    return FImportButton;
}

void TMPDropSearchItem::layout() {
    FPanelBase->setFixedHeight(kRowHeight);
    auto* row = new QHBoxLayout(FPanelBase);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(FPanelLabel, 1);
    row->addWidget(FImportButton);
    // Only the label panel passes clicks through, so the row still gets them while the button
    // keeps its own.
    FPanelLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* labels = new QVBoxLayout(FPanelLabel);
    // Keeps the two lines off the rows' separating lines.
    labels->setContentsMargins(0, 3, 0, 5);
    labels->setSpacing(0);
    labels->addWidget(FDropLabel, 1);
    labels->addWidget(FTypeLabel);
    TMPRowView::ownFont(*FDropLabel, 24, true);
    FDropLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FTypeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    FImportButton->setFixedWidth(kButtonWidth);
    // With a fixed width and an expanding height, the button fills the row's 54 pixels from top to
    // bottom.
    FImportButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    FImportButton->setAutoRaise(true);
    FImportButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FImportButton->setIcon(FimgList);
    FImportButton->setIconSize(QSize(kIconSize, kIconSize));
    FImportButton->setCursor(Qt::ArrowCursor);
}
