#include "mpListUpdate.h"

#include <QListWidget>

TMPListUpdate::TMPListUpdate(QListWidget& _list)
    : FList(_list), FWasShown(_list.isVisible()), FHadFocus(_list.hasFocus()),
      FKeptSize(_list.sizePolicy().retainSizeWhenHidden()) {
    if (!FWasShown)
        return; // a list out of sight (another page, or an outer update) lays out nothing per row
    // The page keeps the list's place, so nothing around it moves while it is away.
    QSizePolicy policy = FList.sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    FList.setSizePolicy(policy);
    FList.setUpdatesEnabled(false);
    FList.hide();
}

TMPListUpdate::~TMPListUpdate() {
    if (!FWasShown)
        return;
    FList.show();
    FList.setUpdatesEnabled(true);
    QSizePolicy policy = FList.sizePolicy();
    policy.setRetainSizeWhenHidden(FKeptSize);
    FList.setSizePolicy(policy);
    if (FHadFocus)
        FList.setFocus();
}
