// Brackets a change of many rows of a list: while it lasts the list is out of sight, so that adding a row
// does not lay out every row view added before it (which makes filling a shown list quadratic).
#pragma once

class QListWidget;

class TMPListUpdate {
public:
    explicit TMPListUpdate(QListWidget& _list);
    ~TMPListUpdate();
    TMPListUpdate(const TMPListUpdate&) = delete;
    TMPListUpdate& operator=(const TMPListUpdate&) = delete;

private:
    QListWidget& FList;
    bool FWasShown;
    bool FHadFocus;
    bool FKeptSize;
};
