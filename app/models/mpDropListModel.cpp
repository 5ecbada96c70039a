/*
 * Answers the roles of TMPDropListModel for one drop. The row-list base calls value for data, and
 * it compares the shownRoles answers of the old and new record to tell views which roles of a kept
 * row changed.
 */
#include "mpDropListModel.h"

#include "mpPermissions.h"
#include "mpRoles.h"

TMPDropListModel::TMPDropListModel(QObject* _parent) : TMPRowListModel(_parent) {}

QString TMPDropListModel::accessibleText(const TMosspostBean& _drop) {
    QString text = QString::fromStdString(_drop.alias()) + QStringLiteral(", ") +
                   QString::fromStdString(_drop.typeName()).toLower();
    // The marker phrase is added only while the drop reports new messages, so the spoken text
    // changes together with the NewMessages role.
    if (_drop.hasNewMsg())
        text += QStringLiteral(", new messages");
    return text;
}

QVariant TMPDropListModel::value(const TMosspostBean& _drop, int _role) const {
    switch (_role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: // long aliases are cut short in the row; the list shows the whole one on hover
    case TMPRole::Alias:
        return QString::fromStdString(_drop.alias());
    case Qt::AccessibleTextRole:
        return accessibleText(_drop);
    case TMPRole::TypeCode:
        return _drop.droptype();
    case TMPRole::TypeName:
        return QString::fromStdString(_drop.typeName());
    case TMPRole::NewMessages:
        return _drop.hasNewMsg();
    case TMPRole::DropId:
        return QString::fromStdString(_drop.dropID());
    // Worked out anew on each call from the drop's role and type through TDropPermissions; no
    // answer is stored in the row.
    case TMPRole::CanPost:
        return TDropPermissions(_drop.role(), _drop.droptype()).canAddMessages();
    default:
        return {};
    }
}

// DropId is left out because rows are matched by dropID, so a kept row can never differ in it.
QList<int> TMPDropListModel::shownRoles() const {
    return {Qt::DisplayRole,   Qt::ToolTipRole,   TMPRole::Alias,       Qt::AccessibleTextRole,
            TMPRole::TypeCode, TMPRole::TypeName, TMPRole::NewMessages, TMPRole::CanPost};
}
