// Pinning through a real window manager: what it reports on the window is what the
// user gets.
#include "engine/ManualScheduler.h"
#include "ui/WindowBehavior.h"
#include "ui/X11WindowPinner.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace quelm {
namespace {

xcb_connection_t* connection() {
    // Null when the application does not run on X11.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The root window of the connection's first screen.
xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root; }

xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(connection(),
                                        xcb_intern_atom(connection(), 0, static_cast<uint16_t>(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

std::vector<uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type) {
    std::vector<uint32_t> values;
    // Asks for up to 64 32-bit units of the property, of the given type only; a property of
    // another type yields no value.
    auto* reply = xcb_get_property_reply(connection(), xcb_get_property(connection(), 0, window, atom(name), type, 0, 64),
                                         nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by 4 gives the number of 32-bit entries.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool exists(xcb_window_t window, const char* name) {
    auto* reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool found = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

bool hasState(QWindow& w, const char* state) {
    const auto states = property(static_cast<xcb_window_t>(w.winId()), "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

bool onEveryDesktop(QWindow& w) {
    const auto desktop = property(static_cast<xcb_window_t>(w.winId()), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    // Per EWMH a window is on every desktop when it is sticky or its desktop is 0xFFFFFFFF.
    return hasState(w, "_NET_WM_STATE_STICKY") || (!desktop.empty() && desktop[0] == 0xFFFFFFFF);
}

bool floats(QWindow& w) { return hasState(w, "_NET_WM_STATE_ABOVE"); }

// The manager has taken the window on: from now on it answers the window's requests.
bool managed(QWindow& w) {
    const auto clients = property(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    // The manager lists the windows it manages in _NET_CLIENT_LIST on the root window.
    return std::find(clients.begin(), clients.end(), static_cast<uint32_t>(w.winId())) != clients.end();
}

// A summary for failure messages only.
std::string describe(QWindow& w) {
    const auto desktop = property(static_cast<xcb_window_t>(w.winId()), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    return std::string("above=") + (floats(w) ? "yes" : "no") + " sticky=" +
           (hasState(w, "_NET_WM_STATE_STICKY") ? "yes" : "no") + " desktop=" +
           (desktop.empty() ? std::string("none") : std::to_string(desktop[0])) + " active=" +
           (w.isActive() ? "yes" : "no");
}

// Another client (a pager, a tool like wmctrl) asks the manager to change the window.
void askManager(QWindow& w, const char* message, uint32_t d0, uint32_t d1) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(w.winId());
    event.type = atom(message);
    // For _NET_WM_STATE, d0 is the action (0 removes) and d1 the state atom; for _NET_WM_DESKTOP,
    // d0 is the desktop and d1 the source, where 2 means a pager.
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    // Source 2 in the fourth field tells the manager a pager asks, for _NET_WM_STATE requests.
    event.data.data32[3] = 2;
    // Sent to the root with both substructure masks, where the manager, which redirects the root's
    // substructure, picks it up.
    xcb_send_event(connection(), 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection());
}

// One window manager for the whole suite, started once and known to manage windows.
class WindowManager {
public:
    static bool ready() {
        // A function-local static: the manager starts on the first call, serves every later test
        // and is stopped at program exit.
        static WindowManager manager;
        return manager.ready_;
    }
    ~WindowManager() {
        process_.terminate();
        // Waits at most three seconds for the manager to end.
        process_.waitForFinished(3000);
    }

private:
    WindowManager() {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        // --sm-disable starts the manager without session management.
        process_.start(QStringLiteral(QUELM_OPENBOX), {QStringLiteral("--sm-disable")});
        // The client list appears once the manager has started up; a window it takes on
        // shows that it answers maps (the very first one can fall into its start-up).
        if (!QTest::qWaitFor([] { return exists(root(), "_NET_CLIENT_LIST"); }, 10000)) return;
        // Up to three probe windows, each given two seconds to be taken on.
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
            QWindow probe;
            probe.resize(50, 50);
            probe.show();
            ready_ = QTest::qWaitFor([&] { return managed(probe); }, 2000);
        }
    }

    QProcess process_;
    bool ready_ = false;
};

class X11Pinning : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        // A manager that never started fails every test here instead of letting the tests hang.
        ASSERT_TRUE(WindowManager::ready()) << "the window manager did not start";
        settings_ = std::make_shared<QSettings>(dir_.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        // Each test gets a new settings file and a behavior with the real X11 pinner and no
        // window-list callback.
        behavior_ = std::make_unique<WindowBehavior>(scheduler_, settings_, X11WindowPinner::create());
        window_.resize(300, 200);
    }
    void TearDown() override { window_.hide(); }

    // Gives the manager up to five seconds, handling events while it waits.
    bool waitFor(const std::function<bool()>& reported) { return QTest::qWaitFor(reported, 5000); }
    // Shows the window and waits until the manager has taken it on.
    void showManaged() {
        window_.show();
        ASSERT_TRUE(waitFor([&] { return managed(window_); }));
        QTest::qWait(50);  // its first requests and the activation play out
    }

    QTemporaryDir dir_;
    ManualScheduler scheduler_;
    std::shared_ptr<QSettings> settings_;
    std::unique_ptr<WindowBehavior> behavior_;
    QWindow window_;
};

TEST_F(X11Pinning, APinnedWindowFloatsOnEveryDesktopFromTheStart) {
    // Attached before showing, so the state is in place from the first map.
    behavior_->attach(&window_);
    showManaged();
    EXPECT_TRUE(waitFor([&] { return floats(window_) && onEveryDesktop(window_); }));
}

TEST_F(X11Pinning, UnpinningMakesAnOrdinaryWindowAndPinningFloatsItAgain) {
    behavior_->attach(&window_);
    showManaged();
    ASSERT_TRUE(waitFor([&] { return floats(window_) && onEveryDesktop(window_); }));
    behavior_->setPinned(false);
    // The describe output says which part of the state failed to change.
    EXPECT_TRUE(waitFor([&] { return !floats(window_) && !onEveryDesktop(window_); })) << describe(window_);
    behavior_->setPinned(true);
    EXPECT_TRUE(waitFor([&] { return floats(window_) && onEveryDesktop(window_); }));
}

TEST_F(X11Pinning, TheCheckUndoesWhatSomethingElseChanged) {
    behavior_->attach(&window_);
    showManaged();
    ASSERT_TRUE(waitFor([&] { return floats(window_) && onEveryDesktop(window_); }));

    // Asks the manager to remove "above", move the window to desktop 0 and remove sticky, as a
    // pager would.
    askManager(window_, "_NET_WM_STATE", 0, atom("_NET_WM_STATE_ABOVE"));
    askManager(window_, "_NET_WM_DESKTOP", 0, 2);
    askManager(window_, "_NET_WM_STATE", 0, atom("_NET_WM_STATE_STICKY"));
    // The window has truly become ordinary before the check runs.
    ASSERT_TRUE(waitFor([&] { return !floats(window_) && !onEveryDesktop(window_); })) << describe(window_);
    // One check interval of virtual time makes the check run and reapply the pinned state.
    scheduler_.advance(WindowBehavior::checkIntervalSeconds);
    EXPECT_TRUE(waitFor([&] { return floats(window_) && onEveryDesktop(window_); }));
}

TEST_F(X11Pinning, AnUnpinnedWindowStartsOrdinary) {
    settings_->setValue(QStringLiteral("quelm.pinned"), false);
    // Replaces the behavior from SetUp with one built after false is stored, so it starts
    // unpinned.
    behavior_ = std::make_unique<WindowBehavior>(scheduler_, settings_, X11WindowPinner::create());
    behavior_->attach(&window_);
    showManaged();
    // Checked right after showing, since an unpinned window is never floated, not even for a
    // moment.
    EXPECT_FALSE(floats(window_));
    EXPECT_FALSE(onEveryDesktop(window_));
}

}  // namespace
}  // namespace quelm
