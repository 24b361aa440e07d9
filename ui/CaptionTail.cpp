#include "ui/CaptionTail.h"

#include <algorithm>

namespace quelm {

CaptionTail::CaptionTail(QObject* parent) : QAbstractListModel(parent) {}

int CaptionTail::count() const { return source_ ? std::min(size_, source_->count()) : 0; }

int CaptionTail::first() const { return source_ ? source_->count() - count() : 0; }

void CaptionTail::setSource(CaptionListModel* source) {
    if (source_ == source) return;
    if (source_) source_->disconnect(this);
    beginResetModel();
    source_ = source;
    if (source_) {
        connect(source_, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int firstRow, int lastRow) { inserted(firstRow, lastRow); });
        connect(source_, &QAbstractItemModel::modelReset, this, &CaptionTail::reset);
        connect(source_, &QAbstractItemModel::rowsRemoved, this, &CaptionTail::reset);
        connect(source_, &QAbstractItemModel::dataChanged, this, &CaptionTail::reset);
    }
    shown_ = count();
    endResetModel();
    emit sourceChanged();
    emit countChanged();
}

void CaptionTail::setSize(int size) {
    size = std::max(1, size);
    if (size == size_) return;
    beginResetModel();
    size_ = size;
    shown_ = count();
    endResetModel();
    emit sizeChanged();
    emit countChanged();
}

void CaptionTail::reset() {
    beginResetModel();
    shown_ = count();
    endResetModel();
    emit countChanged();
}

void CaptionTail::inserted(int firstRow, int lastRow) {
    // Lines are only ever appended; anything else is shown afresh.
    if (lastRow != source_->count() - 1) {
        reset();
        return;
    }
    const int added = std::min(lastRow - firstRow + 1, size_);
    const int leaving = std::max(0, shown_ + added - size_);
    if (leaving > 0) {
        beginRemoveRows(QModelIndex(), 0, leaving - 1);
        shown_ -= leaving;
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), shown_, shown_ + added - 1);
    shown_ += added;
    endInsertRows();
    emit countChanged();
}

int CaptionTail::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QVariant CaptionTail::data(const QModelIndex& index, int role) const {
    if (!source_ || !index.isValid() || index.row() < 0 || index.row() >= shown_) return {};
    return source_->data(source_->index(first() + index.row()), role);
}

QHash<int, QByteArray> CaptionTail::roleNames() const {
    return source_ ? source_->roleNames() : QHash<int, QByteArray>{};
}

}  // namespace quelm
