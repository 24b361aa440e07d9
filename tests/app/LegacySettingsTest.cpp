#include "app/LegacySettings.h"

#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quelm {
namespace {

// Settings in a real file, opened afresh each time as the program does at each launch.
class LegacySettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<QSettings> open() {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("Quelm.conf")), QSettings::IniFormat);
    }
    QByteArray fileBytes() {
        QFile file(dir.filePath(QStringLiteral("Quelm.conf")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int moveOldKeys() {
        auto settings = open();
        return LegacySettings::moveOldKeys(*settings);
    }

    QTemporaryDir dir;
};

TEST_F(LegacySettingsTest, MovesEveryOldKeyWithItsValue) {
    const QRect place(40, 60, 420, 520);
    {
        auto s = open();
        s->setValue(QStringLiteral("quelm.mac.lang"), QStringLiteral("pt"));
        s->setValue(QStringLiteral("quelm.mac.input"), QStringLiteral("output:alsa_output.hdmi"));
        s->setValue(QStringLiteral("quelm.mac.textScale"), 1.5);
        s->setValue(QStringLiteral("quelm.mac.pinned"), false);
        s->setValue(QStringLiteral("quelm.mac.place.main"), place);
        s->setValue(QStringLiteral("quelm.mac.place.overlay"), QRect(0, 900, 1200, 120));
        s->setValue(QStringLiteral("quelm.mac.service"), QStringLiteral("own"));
        s->setValue(QStringLiteral("quelm.mac.service.url"), QStringLiteral("https://speech.example.com/v1?a=b&c=d"));
        s->setValue(QStringLiteral("quelm.mac.service.plainHttpHosts"), QStringList{"10.0.0.5", "box.lan"});
        s->setValue(QStringLiteral("unrelated/key"), 7);
    }

    EXPECT_EQ(moveOldKeys(), 9);

    auto s = open();
    EXPECT_EQ(s->value("quelm.lang").toString(), QStringLiteral("pt"));
    EXPECT_EQ(s->value("quelm.input").toString(), QStringLiteral("output:alsa_output.hdmi"));
    EXPECT_EQ(s->value("quelm.textScale").toDouble(), 1.5);
    ASSERT_TRUE(s->contains("quelm.pinned"));
    EXPECT_FALSE(s->value("quelm.pinned").toBool());
    EXPECT_EQ(s->value("quelm.place.main").toRect(), place);
    EXPECT_EQ(s->value("quelm.place.overlay").toRect(), QRect(0, 900, 1200, 120));
    EXPECT_EQ(s->value("quelm.service").toString(), QStringLiteral("own"));
    EXPECT_EQ(s->value("quelm.service.url").toString(), QStringLiteral("https://speech.example.com/v1?a=b&c=d"));
    EXPECT_EQ(s->value("quelm.service.plainHttpHosts").toStringList(), (QStringList{"10.0.0.5", "box.lan"}));
    EXPECT_EQ(s->value("unrelated/key").toInt(), 7);
    for (const QString& key : s->allKeys()) EXPECT_FALSE(key.startsWith(QStringLiteral("quelm.mac."))) << key.toStdString();
    EXPECT_EQ(s->allKeys().size(), 10);
}

TEST_F(LegacySettingsTest, AValueAlreadyUnderTheNewNameIsKept) {
    {
        auto s = open();
        s->setValue(QStringLiteral("quelm.target"), QStringLiteral("de"));
        s->setValue(QStringLiteral("quelm.mac.target"), QStringLiteral("pt-BR"));
        s->setValue(QStringLiteral("quelm.service.url"), QStringLiteral("https://new.example.com"));
        s->setValue(QStringLiteral("quelm.mac.service.url"), QStringLiteral("https://old.example.com"));
        s->setValue(QStringLiteral("quelm.mac.service.model"), QStringLiteral("whisper-1"));
    }

    EXPECT_EQ(moveOldKeys(), 1);

    auto s = open();
    EXPECT_EQ(s->value("quelm.target").toString(), QStringLiteral("de"));
    EXPECT_EQ(s->value("quelm.service.url").toString(), QStringLiteral("https://new.example.com"));
    EXPECT_EQ(s->value("quelm.service.model").toString(), QStringLiteral("whisper-1"));
    EXPECT_FALSE(s->contains("quelm.mac.target"));
    EXPECT_FALSE(s->contains("quelm.mac.service.url"));
}

TEST_F(LegacySettingsTest, ASecondRunChangesNothing) {
    {
        auto s = open();
        s->setValue(QStringLiteral("quelm.mac.overlay"), true);
        s->setValue(QStringLiteral("quelm.mac.place.main"), QRect(1, 2, 300, 400));
        s->setValue(QStringLiteral("quelm.preview"), false);
    }
    ASSERT_EQ(moveOldKeys(), 2);
    const QByteArray afterFirst = fileBytes();
    ASSERT_FALSE(afterFirst.isEmpty());

    EXPECT_EQ(moveOldKeys(), 0);
    EXPECT_EQ(fileBytes(), afterFirst);
}

TEST_F(LegacySettingsTest, NoSettingsFileStaysWithoutOne) {
    EXPECT_EQ(moveOldKeys(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Quelm.conf"))));
}

}  // namespace
}  // namespace quelm
