/*
 * Pins windows on an X11 session by EWMH means: the above state through Qt's stay-on-top hint and
 * _NET_WM_STATE requests, the all-desktops state through the sticky state and _NET_WM_DESKTOP. A
 * mapped window is changed by client messages to the root window that the window manager acts on;
 * an unmapped one by writing its properties directly for the manager to read when it maps the
 * window. current reports only the parts the manager lists as supported. Atom lookups are cached
 * by name.
 */
#include "ui/X11WindowPinner.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>

namespace quelm {

namespace {

// The _NET_WM_DESKTOP value for a window on every desktop; the next two are the _NET_WM_STATE
// remove and add actions, and fromApplication marks a request as coming from a normal application.
constexpr std::uint32_t allDesktopsValue = 0xFFFFFFFF;
constexpr std::uint32_t removeState = 0;
constexpr std::uint32_t addState = 1;
constexpr std::uint32_t fromApplication = 1;

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::unique_ptr<X11WindowPinner> X11WindowPinner::create() {
    // Only the xcb platform with a live connection and at least one screen gets this pinner; the
    // first screen's root window receives all requests.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return nullptr;
    xcb_connection_t* connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) return nullptr;
    return std::make_unique<X11WindowPinner>(connection, screens.data->root);
}

X11WindowPinner::X11WindowPinner(xcb_connection_t* connection, std::uint32_t root)
    : connection_(connection), root_(root) {}

std::uint32_t X11WindowPinner::atom(const char* name) {
    // Each name is interned once; a failed request returns XCB_ATOM_NONE and is not cached, so the
    // next call tries again.
    if (const auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const std::uint32_t value = reply->atom;
    std::free(reply);
    atoms_.emplace(name, value);
    return value;
}

std::vector<std::uint32_t> X11WindowPinner::atomList(std::uint32_t window, std::uint32_t property) {
    std::vector<std::uint32_t> atoms;
    // Reads up to 1024 32-bit items; a missing property or one of another type or format gives an
    // empty list, and the byte length is divided by 4 to count atoms.
    auto cookie = xcb_get_property(connection_, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (!reply) return atoms;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return atoms;
}

std::optional<std::uint32_t> X11WindowPinner::cardinal(std::uint32_t window, std::uint32_t property) {
    auto cookie = xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::uint32_t> value;
    // Absent, mistyped or short values give nullopt rather than zero.
    if (reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

bool X11WindowPinner::windowManagerRuns() {
    // An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root to a window; without that
    // property no state is reported.
    auto cookie = xcb_get_property(connection_, 0, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (!reply) return false;
    const bool present = reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4;
    std::free(reply);
    return present;
}

void X11WindowPinner::sendToRoot(std::uint32_t window, std::uint32_t type, std::uint32_t d0, std::uint32_t d1,
                                 std::uint32_t d2) {
    // A 32-bit client message: data32[0] to [2] carry the caller's values and [3] the source
    // indication; the substructure masks are those EWMH asks for on requests to the manager.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = fromApplication;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void X11WindowPinner::setStateOnUnmapped(std::uint32_t window, std::uint32_t stateAtom, bool present) {
    const std::uint32_t netWmState = atom("_NET_WM_STATE");
    std::vector<std::uint32_t> atoms = atomList(window, netWmState);
    // Removing every copy first keeps the atom in the list at most once, whether or not it is
    // added back.
    atoms.erase(std::remove(atoms.begin(), atoms.end(), stateAtom), atoms.end());
    if (present) atoms.push_back(stateAtom);
    // The whole list is rewritten, so the other state atoms already on the window stay.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

void X11WindowPinner::apply(QWindow& window, const PinState& state) {
    // Qt keeps the hint and sets _NET_WM_STATE_ABOVE whenever it maps the window again.
    // Setting flags rewrites all the window's hints, so only when the hint changes.
    if (window.flags().testFlag(Qt::WindowStaysOnTopHint) != state.above)
        window.setFlag(Qt::WindowStaysOnTopHint, state.above);
    // winId creates the native window when it does not exist yet, so even an unmapped window has
    // an id to write to.
    const auto id = static_cast<std::uint32_t>(window.winId());
    const std::uint32_t netWmState = atom("_NET_WM_STATE");
    const std::uint32_t above = atom("_NET_WM_STATE_ABOVE");
    const std::uint32_t sticky = atom("_NET_WM_STATE_STICKY");
    const std::uint32_t desktop = atom("_NET_WM_DESKTOP");

    if (window.isVisible()) {
        // A mapped window's state belongs to the window manager: ask it. Asking again
        // when Qt's hint did not change is what undoes a change the manager made.
        sendToRoot(id, netWmState, state.above ? addState : removeState, above, 0);
        sendToRoot(id, netWmState, state.allDesktops ? addState : removeState, sticky, 0);
        const auto onDesktop = cardinal(id, desktop);
        // Example: pinning sends desktop 0xFFFFFFFF; unpinning a window on all desktops moves it
        // to the current desktop, or desktop 0 when that is unknown; an unpinned window on one
        // desktop is left there.
        if (state.allDesktops) {
            sendToRoot(id, desktop, allDesktopsValue, fromApplication, 0);
        } else if (onDesktop && *onDesktop == allDesktopsValue) {
            const auto current = cardinal(root_, atom("_NET_CURRENT_DESKTOP"));
            sendToRoot(id, desktop, current.value_or(0), fromApplication, 0);
        }
    } else {
        // Only the sticky state is written here; the above state of an unmapped window comes from
        // Qt's hint when Qt maps it.
        setStateOnUnmapped(id, sticky, state.allDesktops);
        if (state.allDesktops) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                                &allDesktopsValue);
        } else {
            // Unpinned, the window carries no desktop of its own.
            xcb_delete_property(connection_, id, desktop);
        }
    }
    // xcb buffers requests until flushed; without this they could wait for Qt's next flush.
    xcb_flush(connection_);
}

ReportedPinState X11WindowPinner::current(QWindow& window) {
    ReportedPinState reported;
    // With no window manager every part stays absent, so matches answers true for any wanted
    // state.
    if (!windowManagerRuns()) return reported;
    const auto id = static_cast<std::uint32_t>(window.winId());
    const std::vector<std::uint32_t> supported = atomList(root_, atom("_NET_SUPPORTED"));
    const std::vector<std::uint32_t> state = atomList(id, atom("_NET_WM_STATE"));
    const std::uint32_t above = atom("_NET_WM_STATE_ABOVE");
    const std::uint32_t sticky = atom("_NET_WM_STATE_STICKY");
    const std::uint32_t desktop = atom("_NET_WM_DESKTOP");

    // A part the manager does not list in _NET_SUPPORTED stays absent rather than reported false.
    if (contains(supported, above)) reported.above = contains(state, above);
    const bool knowsSticky = contains(supported, sticky);
    const bool knowsDesktop = contains(supported, desktop);
    if (knowsSticky || knowsDesktop) {
        // All desktops counts as true when either sign is present: the sticky state or desktop
        // 0xFFFFFFFF.
        bool everywhere = knowsSticky && contains(state, sticky);
        if (knowsDesktop) {
            const auto onDesktop = cardinal(id, desktop);
            everywhere = everywhere || (onDesktop && *onDesktop == allDesktopsValue);
        }
        reported.allDesktops = everywhere;
    }
    return reported;
}

void X11WindowPinner::raise(QWindow& window) { window.raise(); }

}  // namespace quelm
