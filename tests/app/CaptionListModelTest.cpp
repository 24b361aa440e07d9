/*
 * Checks that appending a caption announces exactly one new row through rowsInserted and never
 * resets the model. Each field is reachable through its role name. A missing speaker or an
 * out-of-range row gives an invalid QVariant. Clearing the model emits a single modelReset.
 */
#include "app/CaptionListModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(CaptionListModel, AppendingAnnouncesOneRowAndExposesTheRoles) {
    CaptionListModel m;
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    const QUuid id = QUuid::createUuid();
    m.append({QUuid::createUuid(), "Oi", "Hi", std::nullopt});
    m.append({id, "Bom dia", "Good morning", 2});
    ASSERT_EQ(inserted.count(), 2);
    // rowsInserted carries (parent, first, last), so the second append must report the range from
    // row 1 to row 1.
    EXPECT_EQ(inserted[1][1].toInt(), 1);
    EXPECT_EQ(inserted[1][2].toInt(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(m.rowCount(), 2);

    const auto roles = m.roleNames();
    const QModelIndex row = m.index(1);
    EXPECT_EQ(m.data(row, roles.key("id")).toString(), id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(m.data(row, roles.key("src")).toString(), QStringLiteral("Bom dia"));
    EXPECT_EQ(m.data(row, roles.key("dst")).toString(), QStringLiteral("Good morning"));
    EXPECT_EQ(m.data(row, roles.key("speaker")).toInt(), 2);
    // The first caption has no speaker, so the speaker role gives no value rather than zero.
    EXPECT_FALSE(m.data(m.index(0), roles.key("speaker")).isValid());
    // Row 5 does not exist.
    EXPECT_FALSE(m.data(m.index(5), roles.key("src")).isValid());

    m.clear();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(reset.count(), 1);
}

}  // namespace
}  // namespace quelm
