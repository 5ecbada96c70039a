// The user's drop list as rows: alias, type and new-messages marker of copies of the session's drops.
#pragma once

#include "mpDrop.h"
#include "mpRowListModel.h"

class TMPDropListModel : public TMPRowListModel<TMosspostBean> {
    Q_OBJECT
public:
    explicit TMPDropListModel(QObject* _parent = nullptr);

    // Follows the drops of a snapshot, matched by their identity.
    void showDrops(TDropList _drops) { showRows(std::move(_drops)); }
    // "<alias>, <type name in lower case>", then ", new messages" when the marker shows.
    static QString accessibleText(const TMosspostBean& _drop);

protected:
    std::string key(const TMosspostBean& _drop) const override { return _drop.dropID(); }
    QVariant value(const TMosspostBean& _drop, int _role) const override;
    QList<int> shownRoles() const override;
};
