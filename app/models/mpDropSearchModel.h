// The public drops a search found, as rows: alias and type of copies of the session's search result, in
// its order, so that a row's place is the hit's place in the session's result.
#pragma once

#include "mpDrop.h"
#include "mpRowListModel.h"

class TMPDropSearchModel : public TMPRowListModel<TMosspostBean> {
    Q_OBJECT
public:
    explicit TMPDropSearchModel(QObject* _parent = nullptr);

    void showHits(TDropList _hits) { showRows(std::move(_hits)); }
    // "<alias>, <type name in lower case>".
    static QString accessibleText(const TMosspostBean& _hit);

protected:
    std::string key(const TMosspostBean& _hit) const override { return _hit.dropID(); }
    QVariant value(const TMosspostBean& _hit, int _role) const override;
    QList<int> shownRoles() const override;
};
