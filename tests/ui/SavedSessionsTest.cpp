// The saved-sessions and report sheets inside the app: what a session run in the
// window leaves behind is listed, exported and reported from there.
#include "tests/ui/AppRig.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace quelm {
namespace {

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

QObject* sessionsModel(AppRig& rig) {
    QQuickItem* view = rig.item(QStringLiteral("sessionsView"));
    return view ? view->property("viewModel").value<QObject*>() : nullptr;
}

// One session run in the window: a line at 2 s and one at 5.5 s after the start.
QString recordSession(AppRig& rig) {
    rig.startListening();
    rig.scheduler.advance(2);
    rig.pair("Bom dia", "Good morning", 1);
    rig.scheduler.advance(3.5);
    rig.pair("Tudo bem?", "How are you?", 2);
    rig.model().stop();
    rig.settle();
    return rig.model().sessionsFolder();
}

TEST(SavedSessionsSheet, ListsTheSessionJustRecordedAndExportsItsLinesWithTheirTimes) {
    AppRig rig({.signedIn = true});
    const QString folder = recordSession(rig);
    const QString base = QDir(folder).filePath(QStringLiteral("quelm-pt-en-2026-12-11_21-05"));

    rig.click(rig.item(QStringLiteral("sessionsButton")));
    rig.layout();
    QObject* sessions = sessionsModel(rig);
    ASSERT_TRUE(sessions);
    EXPECT_FALSE(sessions->property("empty").toBool());
    EXPECT_EQ(rig.text(QStringLiteral("rowTitle")), QStringLiteral("Portuguese → English"));
    EXPECT_TRUE(rig.property(QStringLiteral("exportButton"), "enabled").toBool());

    // The export menu is a standard control: drawn in the app's dark colours.
    QObject* menu = rig.object(QStringLiteral("exportMenu"));
    ASSERT_TRUE(menu);
    QMetaObject::invokeMethod(menu, "open");
    rig.layout();
    auto* menuBackground = menu->property("background").value<QQuickItem*>();
    ASSERT_TRUE(menuBackground);
    EXPECT_EQ(menuBackground->property("color").value<QColor>().name(), QStringLiteral("#131311"));
    QMetaObject::invokeMethod(menu, "close");

    QMetaObject::invokeMethod(rig.object(QStringLiteral("exportSrt")), "triggered");
    rig.settle();
    EXPECT_TRUE(readText(base + QStringLiteral(".srt"))
                    .startsWith(QStringLiteral("1\n00:00:02,000 --> 00:00:05,500\nGood morning\nBom dia\n\n2\n00:00:05,500 --> ")));
    QMetaObject::invokeMethod(rig.object(QStringLiteral("exportVtt")), "triggered");
    rig.settle();
    EXPECT_TRUE(readText(base + QStringLiteral(".vtt"))
                    .startsWith(QStringLiteral("WEBVTT\n\n1\n00:00:02.000 --> 00:00:05.500\nGood morning\nBom dia\n")));
    // Each export is shown in the file manager.
    ASSERT_EQ(rig.desktop->calls.size(), 2u);
    EXPECT_EQ(rig.desktop->calls[1].action, QStringLiteral("reveal"));
    EXPECT_EQ(rig.desktop->calls[1].paths, QStringList{base + QStringLiteral(".vtt")});

    // The transcript stays exactly as recorded.
    EXPECT_EQ(readText(base + QStringLiteral(".txt")), QStringLiteral("Good morning\nBom dia\n\nHow are you?\nTudo bem?"));
}

TEST(SavedSessionsSheet, ReportingARowOpensTheReportSheetWithThatSessionOverTheList) {
    AppRig rig({.signedIn = true});
    recordSession(rig);
    rig.click(rig.item(QStringLiteral("sessionsButton")));
    rig.layout();
    rig.click(rig.item(QStringLiteral("reportButton")));
    rig.layout();
    ASSERT_TRUE(rig.item(QStringLiteral("sessionPicker")));
    EXPECT_EQ(rig.property(QStringLiteral("sessionPicker"), "currentText").toString(),
              QStringLiteral("Portuguese → English · ") +
                  rig.item(QStringLiteral("rowSubtitle"))->property("text").toString());
    EXPECT_GE(rig.window()->width(), 400);  // the window grows to hold the wider sheet
}

TEST(SavedSessionsSheet, TrashingTheSessionRemovesItsRowAndEveryFileOfIt) {
    AppRig rig({.signedIn = true});
    const QString folder = recordSession(rig);
    rig.click(rig.item(QStringLiteral("sessionsButton")));
    rig.layout();
    rig.click(rig.item(QStringLiteral("trashButton")));
    rig.settle();
    EXPECT_TRUE(sessionsModel(rig)->property("empty").toBool());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
}

}  // namespace
}  // namespace quelm
