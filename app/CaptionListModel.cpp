/*
 * Keeps the caption lines in a vector and exposes them to views as a flat list model. Each role
 * maps to one field of a CaptionLine. Every insert and removal is announced as a single row, and
 * clear is announced as a model reset. countChanged follows each change so that the `count`
 * property stays current.
 */
#include "app/CaptionListModel.h"

#include <algorithm>

namespace quelm {

CaptionListModel::CaptionListModel(QObject* parent) : QAbstractListModel(parent) {}

int CaptionListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant CaptionListModel::data(const QModelIndex& index, int role) const {
    // Rows outside the list give an empty variant instead of reading past the vector.
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const CaptionLine& line = lines_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case IdRole:
            return line.id.toString(QUuid::WithoutBraces);
        case SrcRole:
            return line.src;
        // The display role shows the translation, like the dst role.
        case Qt::DisplayRole:
        case DstRole:
            return line.dst;
        case SpeakerRole:
            // A line with no speaker gives an invalid variant rather than a number.
            return line.speaker ? QVariant(*line.speaker) : QVariant();
        case MineRole:
            return line.mine;
        default:
            return {};
    }
}

QHash<int, QByteArray> CaptionListModel::roleNames() const {
    return {{IdRole, "id"}, {SrcRole, "src"}, {DstRole, "dst"}, {SpeakerRole, "speaker"}, {MineRole, "mine"}};
}

void CaptionListModel::append(CaptionLine line) {
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    lines_.push_back(std::move(line));
    endInsertRows();
    emit countChanged();
}

void CaptionListModel::insert(int row, CaptionLine line) {
    // A negative row inserts at the front; a row past the end appends.
    row = std::clamp(row, 0, count());
    beginInsertRows(QModelIndex(), row, row);
    lines_.insert(lines_.begin() + row, std::move(line));
    endInsertRows();
    emit countChanged();
}

void CaptionListModel::remove(int row) {
    // An out-of-range row is ignored, and no signal is emitted.
    if (row < 0 || row >= count()) return;
    beginRemoveRows(QModelIndex(), row, row);
    lines_.erase(lines_.begin() + row);
    endRemoveRows();
    emit countChanged();
}

void CaptionListModel::clear() {
    // Clearing an empty list emits nothing.
    if (lines_.empty()) return;
    beginResetModel();
    lines_.clear();
    endResetModel();
    emit countChanged();
}

}  // namespace quelm
