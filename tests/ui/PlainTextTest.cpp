// What the app did not write itself (captions, server messages, release notes, file
// names, the sign-in callback's description) is drawn as the characters it holds:
// never read as markup, so a caption that names an image on a server fetches nothing.
#include "tests/ui/AppRig.h"
#include "account/UrlCoding.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace quelm {
namespace {

// An HTTP server on 127.0.0.1 that notes the path of every request and has nothing.
class WatchingServer {
public:
    WatchingServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer_[socket] += socket->readAll();
                    if (!buffer_[socket].contains("\r\n\r\n")) return;
                    paths << QString::fromLatin1(buffer_[socket].split(' ').value(1));
                    buffer_.remove(socket);
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

    QStringList paths;

private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

// What the tests put where outside text goes: an image on the watching server, and bold type.
QString markup(const WatchingServer& server) {
    return QStringLiteral("<img src=\"%1\"> and <b>x</b>").arg(server.url(QStringLiteral("/x.png")));
}

// The item holds the characters and is drawn as plain text.
void expectPlain(QQuickItem* item, const QString& text) {
    ASSERT_TRUE(item);
    SCOPED_TRACE(item->objectName().toStdString());
    EXPECT_EQ(item->property("text").toString(), text);
    EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText));
}

// Nothing asked the server for anything. A rich text that does show an image of the
// server's is drawn first, and its request awaited, so that a request the views would
// make has had its chance to arrive.
void expectNothingFetched(AppRig& rig, WatchingServer& server) {
    QQmlComponent component(qmlEngine(rig.window()));
    component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1\">' }")
                          .arg(server.url(QStringLiteral("/control.png")))
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> control(component.create());
    ASSERT_TRUE(control) << component.errorString().toStdString();
    qobject_cast<QQuickItem*>(control.get())->setParentItem(rig.window()->contentItem());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.paths.contains(QStringLiteral("/control.png")); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(server.paths.join(u' ').toStdString(), "/control.png");
}

TEST(PlainText, CaptionsAndTheirPreviewShowTheirCharacters) {
    WatchingServer server;
    AppRig rig({.signedIn = true, .settings = {{QStringLiteral("quelm.preview"), true}}});
    rig.startListening();
    const QString heard = markup(server);
    const QString translated = QStringLiteral("Said: ") + heard;
    rig.pair(heard.toStdString(), translated.toStdString());
    rig.interim(heard.toStdString(), translated.toStdString());
    expectPlain(rig.item(QStringLiteral("sourceText")), heard);
    expectPlain(rig.item(QStringLiteral("translationText")), translated);
    expectPlain(rig.item(QStringLiteral("previewSource")), heard);
    expectPlain(rig.item(QStringLiteral("previewTranslation")), translated);
    expectNothingFetched(rig, server);
}

TEST(PlainText, TheStatusLineShowsTheServiceMessageAsSent) {
    WatchingServer server;
    AppRig rig({.signedIn = true});
    rig.startListening();
    rig.engine().onError(markup(server).toStdString());
    rig.settle();
    expectPlain(rig.item(QStringLiteral("status")), QStringLiteral("error: ") + markup(server));
    expectNothingFetched(rig, server);
}

TEST(PlainText, TheUpdateBannerShowsTheVersionAndNoteAsSent) {
    WatchingServer server;
    AppRig rig({.signedIn = true});
    const QString text = markup(server);
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\\\""));
    ASSERT_TRUE(rig.answerUpdateCheck(
        QStringLiteral(R"({"build": 43, "version": "<b>1.2</b>", "url": "https://quelm.app/r", "notes": ["%1"]})")
            .arg(quoted)
            .toStdString()));
    expectPlain(rig.item(QStringLiteral("updateTitle")), QStringLiteral("Quelm <b>1.2</b> (43) is out."));
    expectPlain(rig.item(QStringLiteral("updateNote")), text);
    expectNothingFetched(rig, server);
}

TEST(PlainText, TheSignInErrorShowsTheCallbacksDescriptionAsSent) {
    WatchingServer server;
    AppRig rig;
    rig.click(rig.item(QStringLiteral("signInButton")));
    rig.settle();
    ASSERT_EQ(rig.opened.size(), 1u);
    const QString text = markup(server);
    QUrlQuery callback;
    callback.addQueryItem(QStringLiteral("error"), QStringLiteral("server_error"));
    callback.addQueryItem(QStringLiteral("error_description"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    // The service sends the browser back to the attempt's redirect URL, which carries its state.
    const std::string redirect = urlParameters(rig.opened[0])["redirect_to"];
    rig.app->handleUrl(QString::fromStdString(redirect) + u'&' + callback.toString(QUrl::FullyEncoded));
    rig.settle();
    ASSERT_TRUE(rig.shows(QStringLiteral("signInError")));
    expectPlain(rig.item(QStringLiteral("signInError")), QStringLiteral("Sign-in failed: ") + text);
    expectNothingFetched(rig, server);
}

// A session's title comes from its file name, which anyone may have chosen.
TEST(PlainText, SessionTitlesShowTheirFileNamesCharacters) {
    AppRig rig({.signedIn = true});
    const QString folder = rig.model().sessionsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath(QStringLiteral("quelm-<b>x-<i>y-2026-12-11_21-05.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Hello\nOlá\n");
    file.close();

    rig.click(rig.item(QStringLiteral("sessionsButton")));
    rig.layout();
    QQuickItem* title = rig.item(QStringLiteral("rowTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->property("text").toString().contains(QStringLiteral("<B>X")));
    expectPlain(title, title->property("text").toString());

    // The report sheet offers the session by the same title.
    rig.click(rig.item(QStringLiteral("reportButton")));
    rig.layout();
    QObject* picker = rig.object(QStringLiteral("sessionPicker"));
    ASSERT_TRUE(picker);
    QObject* popup = picker->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    rig.layout();
    const QList<QQuickItem*> choices = rig.items(QStringLiteral("sessionChoice"));
    ASSERT_EQ(choices.size(), 2);
    bool found = false;
    for (QQuickItem* choice : choices) {
        auto* label = choice->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->property("textFormat").toInt(), int(Qt::PlainText));
        found = found || label->property("text").toString().startsWith(title->property("text").toString());
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quelm
