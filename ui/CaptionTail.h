#pragma once

#include "app/CaptionListModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quelm {

// The newest `size` lines of a caption list, oldest first, for the overlay. A line that
// lands moves the window on by one row: the oldest row leaves, the new one comes in,
// and the rows between keep their delegates.
class CaptionTail : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelm::CaptionListModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit CaptionTail(QObject* parent = nullptr);

    CaptionListModel* source() const { return source_; }
    void setSource(CaptionListModel* source);
    int size() const { return size_; }
    void setSize(int size);
    int count() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void sizeChanged();
    void countChanged();

private:
    int first() const;
    void inserted(int firstRow, int lastRow);
    void reset();

    QPointer<CaptionListModel> source_;
    int size_ = 2;
    int shown_ = 0;  // rows shown, as last announced
};

}  // namespace quelm
