#include "sessions/FreedesktopActions.h"

#include "sessions/SavedSessionStore.h"
#include "tests/sessions/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quelm {

// Set in main before any test runs; tests read the home, the Trash path and the bus from it.
DesktopSession* desktop = nullptr;

// Stands in for the desktop's file manager on the private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;
public slots:
    // ExportAllSlots publishes this slot as the D-Bus method. Each call records its URI list and
    // startup id and emits showed, so a test can wait for the call.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown << uris;
        startupIds << startupId;
        emit showed();
    }
signals:
    void showed();
};

// Collects what QDesktopServices was asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // While this object lives, QDesktopServices sends file URLs to open() instead of launching an
    // application. The destructor unsets the handler so no later test reaches a destroyed object.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) {
        urls << url;
        emit opened();
    }
signals:
    void opened();
};

namespace {

class FreedesktopActionsTest : public ::testing::Test {
protected:
    QString write(const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Good morning\nBom dia");
        return path;
    }

    // QTemporaryDir replaces the X's with unique characters and removes the folder when the
    // fixture ends. The folder sits inside the temporary home, next to its Trash.
    QTemporaryDir dir{desktop->home() + QStringLiteral("/Documents-XXXXXX")};
    FreedesktopActions actions;
    OpenedUrls opened;
};

}  // namespace

TEST_F(FreedesktopActionsTest, MovesAFileToTheFreedesktopTrash) {
    const QString path = write(QStringLiteral("quelm-pt-en-2026-12-11_21-05.txt"));
    ASSERT_TRUE(actions.moveToTrash(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    const QString trashed = desktop->trash() + QStringLiteral("/files/quelm-pt-en-2026-12-11_21-05.txt");
    EXPECT_TRUE(QFileInfo::exists(trashed));
    // The info entry lets the desktop's "Restore" put it back.
    QSettings info(desktop->trash() + QStringLiteral("/info/quelm-pt-en-2026-12-11_21-05.txt.trashinfo"),
                   QSettings::IniFormat);
    // The Path value in the .trashinfo entry is percent-encoded, so it is decoded before being
    // compared with the original path.
    EXPECT_EQ(QUrl::fromPercentEncoding(info.value(QStringLiteral("Trash Info/Path")).toByteArray()), path);

    // Trashing a file that does not exist returns false.
    EXPECT_FALSE(actions.moveToTrash(dir.filePath(QStringLiteral("never-there.caf"))));
}

TEST_F(FreedesktopActionsTest, TheStoreTrashesASessionIntoTheTrash) {
    write(QStringLiteral("s.txt"));
    write(QStringLiteral("s.caf"));
    // s.txt and s.caf share a base name, so the store lists them as one session, and trashing it
    // removes both.
    SavedSessionStore store(dir.path(), {}, std::make_shared<FreedesktopActions>());
    const auto sessions = store.listSessions();
    ASSERT_EQ(sessions.size(), 1u);
    store.trash(sessions[0]);
    EXPECT_TRUE(store.listSessions().empty());
    EXPECT_TRUE(QFileInfo::exists(desktop->trash() + QStringLiteral("/files/s.caf")));
}

TEST_F(FreedesktopActionsTest, OpensAFileWithTheDesktopsDefaultApplication) {
    const QString path = write(QStringLiteral("note with spaces.txt"));
    actions.openFile(path);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
}

TEST_F(FreedesktopActionsTest, AsksTheFileManagerOnTheSessionBusToSelectTheFiles) {
    if (!desktop->hasBus()) GTEST_SKIP() << "dbus-daemon is not installed: no session bus to reveal files through";
    // A second named connection to the private bus plays the file manager; it is registered before
    // reveal is called.
    QDBusConnection fileManagerBus = QDBusConnection::connectToBus(desktop->busAddress(), QStringLiteral("fm"));
    ASSERT_TRUE(fileManagerBus.isConnected());
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManagerBus.registerObject(QString::fromLatin1(FreedesktopActions::kPath), &fileManager,
                                              QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManagerBus.registerService(QString::fromLatin1(FreedesktopActions::kService)));

    // The space and '#' in these names check that paths go out as fully encoded file URLs, so "a
    // b#1.txt" ends in "a%20b%231.txt".
    const QString transcript = write(QStringLiteral("a b#1.txt"));
    const QString recording = write(QStringLiteral("a b#1.caf"));
    QSignalSpy showed(&fileManager, &FakeFileManager::showed);
    actions.reveal({transcript, recording});
    ASSERT_TRUE(showed.wait(5000));
    ASSERT_EQ(fileManager.shown.size(), 1);
    EXPECT_EQ(fileManager.shown[0], (QStringList{QUrl::fromLocalFile(transcript).toString(QUrl::FullyEncoded),
                                                 QUrl::fromLocalFile(recording).toString(QUrl::FullyEncoded)}));
    EXPECT_TRUE(fileManager.shown[0][0].endsWith(QStringLiteral("/a%20b%231.txt")));
    // The file manager answered, so no folder was opened besides.
    QTest::qWait(100);
    EXPECT_TRUE(opened.urls.isEmpty());

    // Unregistering the service leaves the bus without a file manager, which the next test asserts
    // before it runs.
    fileManagerBus.unregisterService(QString::fromLatin1(FreedesktopActions::kService));
    QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
}

TEST_F(FreedesktopActionsTest, OpensTheFolderWhenNoFileManagerAnswers) {
    if (!desktop->hasBus()) GTEST_SKIP() << "dbus-daemon is not installed: no session bus to reveal files through";
    // With no file manager registered, reveal has to fall back.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(FreedesktopActions::kService)));
    const QString transcript = write(QStringLiteral("s.txt"));
    QSignalSpy spy(&opened, &OpenedUrls::opened);
    actions.reveal({transcript});
    ASSERT_TRUE(spy.wait(5000));
    // The fallback opens the folder that holds the file, not the file itself.
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

}  // namespace quelm

// The offscreen platform and the DesktopSession are set before QGuiApplication, so Qt sees the new
// HOME, XDG_DATA_HOME and bus address. The session lives until main returns, and its destructor
// then stops the bus and deletes the home.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    quelm::DesktopSession session;
    quelm::desktop = &session;
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "FreedesktopActionsIntegration.moc"
