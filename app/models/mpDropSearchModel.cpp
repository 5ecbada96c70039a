/*
 * Answers the roles of TMPDropSearchModel for one search hit. There are no new-messages or posting
 * roles, so those roles fall to the default case and return an empty QVariant.
 */
#include "mpDropSearchModel.h"

#include "mpRoles.h"

TMPDropSearchModel::TMPDropSearchModel(QObject* _parent) : TMPRowListModel(_parent) {}

QString TMPDropSearchModel::accessibleText(const TMosspostBean& _hit) {
    return QString::fromStdString(_hit.alias()) + QStringLiteral(", ") +
           QString::fromStdString(_hit.typeName()).toLower();
}

QVariant TMPDropSearchModel::value(const TMosspostBean& _hit, int _role) const {
    switch (_role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case TMPRole::Alias:
        return QString::fromStdString(_hit.alias());
    case Qt::AccessibleTextRole:
        return accessibleText(_hit);
    case TMPRole::TypeCode:
        return _hit.droptype();
    case TMPRole::TypeName:
        return QString::fromStdString(_hit.typeName());
    case TMPRole::DropId:
        return QString::fromStdString(_hit.dropID());
    default:
        return {};
    }
}

// DropId is not compared: rows are matched by dropID, so a kept row never differs in it.
QList<int> TMPDropSearchModel::shownRoles() const {
    return {Qt::DisplayRole,        Qt::ToolTipRole,   TMPRole::Alias,
            Qt::AccessibleTextRole, TMPRole::TypeCode, TMPRole::TypeName};
}
