#pragma once

#include "app/CaptionLine.h"

#include <QAbstractListModel>

#include <vector>

namespace quelm {

// The caption lines as a list model, so a virtualised view can show thousands
// of them. Appending is O(1) and announces one inserted row.
class CaptionListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, SrcRole, DstRole, SpeakerRole, MineRole };

    explicit CaptionListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    const std::vector<CaptionLine>& lines() const { return lines_; }
    void append(CaptionLine line);
    // Puts the line before row `row` (at the end when `row` is past it).
    void insert(int row, CaptionLine line);
    void remove(int row);
    void clear();

signals:
    void countChanged();

private:
    std::vector<CaptionLine> lines_;
};

}  // namespace quelm
