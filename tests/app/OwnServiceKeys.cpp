// The own servers' keys: kept in a real GNOME Keyring (on a private D-Bus session),
// or only in memory when no keyring answers; never in the settings file.
#include "app/OwnServiceController.h"
#include "account/KeyringSecretStore.h"
#include "app/ServiceKeys.h"
#include "app/ServiceSwitch.h"
#include "engine/ManualScheduler.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/support/KeyringSession.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace quelm {
namespace {

using test::KeyringSession;

const auto* const keyring = ::testing::AddGlobalTestEnvironment(new KeyringSession);

const QString kKey = QStringLiteral("sk-own-2b71e94f0c5d83a6");
const QString kLibreKey = QStringLiteral("lt-own-90ce4a1d7b3f6e25");

// A keyring that is there but will not keep anything (locked, refused).
class RefusingStore final : public SecretStore {
public:
    std::optional<std::string> load() override { return std::nullopt; }
    bool save(const std::string&) override { return false; }
    void remove() override {}
};

// The app's service setting over a settings file in a temporary folder.
struct ServiceRig {
    explicit ServiceRig(std::unique_ptr<ServiceKeys> k) : keys(std::move(k)) {
        settings = std::make_shared<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
        controller = std::make_unique<OwnServiceController>(serviceSwitch, *keys, settings);
    }
    // The settings file as it is on disk.
    QByteArray file() const {
        settings->sync();
        QFile f(dir.filePath("settings.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    ManualScheduler scheduler;
    FakeHttpClient http{scheduler};
    std::unique_ptr<ServiceKeys> keys;
    ServiceSwitch serviceSwitch{scheduler, http, nullptr, keys->provider(ServiceKeys::Which::transcription),
                                keys->provider(ServiceKeys::Which::translation)};
    std::shared_ptr<QSettings> settings;
    std::unique_ptr<OwnServiceController> controller;
};

QVariantMap ownChoice() {
    return {{"own", true},
            {"baseUrl", "http://192.168.1.20:8080"},
            {"model", "whisper-1"},
            {"translate", "libretranslate"},
            {"libreUrl", "https://translate.example.net"},
            {"allowPlainHttp", true},
            {"key", kKey},
            {"libreKey", kLibreKey}};
}

TEST(OwnServiceKeys, GoToTheKeyringAndNeverToTheSettingsFile) {
    if (!KeyringSession::ready()) GTEST_SKIP() << "no dbus-daemon and gnome-keyring-daemon here";
    ASSERT_TRUE(KeyringSecretStore::available());
    ServiceRig rig(ServiceKeys::inKeyring());
    ASSERT_EQ(rig.controller->apply(ownChoice()), "");
    EXPECT_EQ(rig.controller->keyNote(), "");
    EXPECT_TRUE(rig.controller->hasKey());
    EXPECT_TRUE(rig.controller->hasLibreKey());

    // The choice is in the file; the keys are not.
    const QByteArray file = rig.file();
    EXPECT_TRUE(file.contains("192.168.1.20")) << file.constData();
    EXPECT_FALSE(file.contains(kKey.toUtf8())) << file.constData();
    EXPECT_FALSE(file.contains(kLibreKey.toUtf8())) << file.constData();

    // The next run finds them in the keyring.
    auto later = ServiceKeys::inKeyring();
    later->load();
    EXPECT_EQ(later->key(ServiceKeys::Which::transcription), kKey.toStdString());
    EXPECT_EQ(later->key(ServiceKeys::Which::translation), kLibreKey.toStdString());

    // An empty key forgets it there too; the other stays, and a choice without keys keeps both as they are.
    QVariantMap forget = ownChoice();
    forget["key"] = QString();
    forget.remove("libreKey");
    ASSERT_EQ(rig.controller->apply(forget), "");
    EXPECT_FALSE(rig.controller->hasKey());
    auto afterForget = ServiceKeys::inKeyring();
    afterForget->load();
    EXPECT_FALSE(afterForget->key(ServiceKeys::Which::transcription));
    EXPECT_EQ(afterForget->key(ServiceKeys::Which::translation), kLibreKey.toStdString());
    EXPECT_FALSE(rig.file().contains(kLibreKey.toUtf8()));

    ASSERT_EQ(rig.controller->apply(QVariantMap{{"own", false}, {"libreKey", QString()}}), "");
}

TEST(OwnServiceKeys, WithoutAKeyringAreKeptOnlyWhileQuelmRunsAndTheUserIsTold) {
    ServiceRig rig(std::make_unique<ServiceKeys>(std::make_unique<RefusingStore>(), std::make_unique<RefusingStore>()));
    ASSERT_EQ(rig.controller->apply(ownChoice()), "");
    EXPECT_EQ(rig.controller->keyNote(), "No keyring answered, so the key is kept only until Quelm quits.");
    // Still used for this run.
    EXPECT_EQ(rig.keys->key(ServiceKeys::Which::transcription), kKey.toStdString());
    EXPECT_EQ(rig.keys->key(ServiceKeys::Which::translation), kLibreKey.toStdString());
    // And not written anywhere as a fallback.
    const QByteArray file = rig.file();
    EXPECT_TRUE(file.contains("192.168.1.20")) << file.constData();
    EXPECT_FALSE(file.contains(kKey.toUtf8())) << file.constData();
    EXPECT_FALSE(file.contains(kLibreKey.toUtf8())) << file.constData();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.dir.path().toStdString())) {
        QFile f(QString::fromStdString(entry.path().string()));
        if (entry.is_regular_file() && f.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(f.readAll().contains(kKey.toUtf8()));
        }
    }
}

}  // namespace
}  // namespace quelm
