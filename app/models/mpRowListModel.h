// A list model over copies of records, one row each, that follows a new list of records by rows removed,
// moved, inserted and changed (matched by a key), never by a reset: views keep their selection, current row
// and scroll position, and a list equal to the shown one changes nothing.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

template <class Row> class TMPRowListModel : public QAbstractListModel {
public:
    using TRows = std::vector<std::unique_ptr<Row>>;

    explicit TMPRowListModel(QObject* _parent = nullptr) : QAbstractListModel(_parent) {}

    int rowCount(const QModelIndex& _parent = QModelIndex()) const override {
        return _parent.isValid() ? 0 : static_cast<int>(FRows.size());
    }

    QVariant data(const QModelIndex& _index, int _role) const override {
        const Row* row = at(_index.row());
        return row == nullptr || _index.parent().isValid() ? QVariant() : value(*row, _role);
    }

    // The record shown in _row, or nullptr.
    const Row* at(int _row) const {
        return _row < 0 || static_cast<std::size_t>(_row) >= FRows.size()
                   ? nullptr
                   : FRows[static_cast<std::size_t>(_row)].get();
    }

    // Makes the rows those of _next, in its order.
    void showRows(TRows _next) {
        removeRowsNotIn(_next);
        for (std::size_t i = 0; i < _next.size(); ++i) {
            if (i < FRows.size() && key(*FRows[i]) == key(*_next[i])) {
                replace(i, std::move(_next[i]));
                continue;
            }
            const std::size_t later = find(key(*_next[i]), i + 1);
            if (later < FRows.size()) {
                moveUp(later, i);
                replace(i, std::move(_next[i]));
                continue;
            }
            i = insertRun(_next, i) - 1;
        }
        // Only a list that names a key twice leaves rows over.
        if (FRows.size() > _next.size())
            removeRun(_next.size(), FRows.size() - 1);
    }

protected:
    // The identity of a record: rows of equal keys are the same row.
    virtual std::string key(const Row& _row) const = 0;
    // What the row answers for _role.
    virtual QVariant value(const Row& _row, int _role) const = 0;
    // The roles a change of the record can change; compared to decide whether a row changed.
    virtual QList<int> shownRoles() const = 0;

    // Tells the views that every row may show _roles anew (a setting the rows are drawn by changed).
    void allRowsChanged(const QList<int>& _roles) {
        if (!FRows.empty())
            emit dataChanged(index(0), index(static_cast<int>(FRows.size()) - 1), _roles);
    }

private:
    void removeRowsNotIn(const TRows& _next) {
        std::unordered_set<std::string> wanted;
        for (const auto& row : _next)
            wanted.insert(key(*row));
        for (std::size_t end = FRows.size(); end > 0;) {
            if (wanted.count(key(*FRows[end - 1])) != 0) {
                --end;
                continue;
            }
            std::size_t first = end - 1;
            while (first > 0 && wanted.count(key(*FRows[first - 1])) == 0)
                --first;
            removeRun(first, end - 1);
            end = first;
        }
    }

    void removeRun(std::size_t _first, std::size_t _last) {
        beginRemoveRows(QModelIndex(), static_cast<int>(_first), static_cast<int>(_last));
        FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(_first),
                    FRows.begin() + static_cast<std::ptrdiff_t>(_last) + 1);
        endRemoveRows();
    }

    std::size_t find(const std::string& _key, std::size_t _from) const {
        for (std::size_t j = _from; j < FRows.size(); ++j) {
            if (key(*FRows[j]) == _key)
                return j;
        }
        return FRows.size();
    }

    void moveUp(std::size_t _from, std::size_t _to) {
        beginMoveRows(QModelIndex(), static_cast<int>(_from), static_cast<int>(_from), QModelIndex(),
                      static_cast<int>(_to));
        std::rotate(FRows.begin() + static_cast<std::ptrdiff_t>(_to),
                    FRows.begin() + static_cast<std::ptrdiff_t>(_from),
                    FRows.begin() + static_cast<std::ptrdiff_t>(_from) + 1);
        endMoveRows();
    }

    // Inserts the records of _next from _at on that no row shows yet; returns the index after them.
    std::size_t insertRun(TRows& _next, std::size_t _at) {
        std::size_t end = _at;
        while (end < _next.size() && find(key(*_next[end]), _at) == FRows.size())
            ++end;
        beginInsertRows(QModelIndex(), static_cast<int>(_at), static_cast<int>(end) - 1);
        FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(_at),
                     std::make_move_iterator(_next.begin() + static_cast<std::ptrdiff_t>(_at)),
                     std::make_move_iterator(_next.begin() + static_cast<std::ptrdiff_t>(end)));
        endInsertRows();
        return end;
    }

    // The same row with a newer record: views hear of the roles whose answer changed, if any.
    void replace(std::size_t _i, std::unique_ptr<Row> _next) {
        QList<int> changed;
        for (int role : shownRoles()) {
            if (value(*FRows[_i], role) != value(*_next, role))
                changed << role;
        }
        FRows[_i] = std::move(_next);
        if (!changed.isEmpty()) {
            const QModelIndex at = index(static_cast<int>(_i));
            emit dataChanged(at, at, changed);
        }
    }

    TRows FRows;
};
