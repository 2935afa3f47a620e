#include "WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vntrinc::WindowSystem {

namespace {

// Qt's own connection to the X server, none on another platform.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window's X id, without making a native window for one that has none.
xcb_window_t idOf(const QWidget* window) {
    if (!window || !window->testAttribute(Qt::WA_WState_Created) || !window->windowHandle())
        return static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    return static_cast<xcb_window_t>(window->winId());
}

constexpr uint32_t NORMAL_STATE = 1;
constexpr uint32_t ICONIC_STATE = 3;

}  // namespace

Shown shown(const QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = idOf(window);
    if (!c || id == XCB_WINDOW_NONE) return Shown::Unknown;
    static const xcb_atom_t wmState = atom(c, "WM_STATE");
    // Both asked at once: one wait for the two answers.
    const auto attributesAsked = xcb_get_window_attributes(c, id);
    const auto stateAsked = xcb_get_property(c, 0, id, wmState, wmState, 0, 2);
    Owned<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributesAsked, nullptr),
                                                        &std::free);
    Owned<xcb_get_property_reply_t> state(xcb_get_property_reply(c, stateAsked, nullptr), &std::free);
    if (!attributes) return Shown::Unknown;  // the window is gone
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return Shown::No;
    // Without a window manager nobody sets WM_STATE: a viewable window is shown.
    if (state && state->type == wmState && state->format == 32 && xcb_get_property_value_length(state.get()) >= 4) {
        const uint32_t value = *static_cast<const uint32_t*>(xcb_get_property_value(state.get()));
        if (value == ICONIC_STATE) return Shown::No;
    }
    return Shown::Yes;
}

bool askShown(const QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = idOf(window);
    if (!c || id == XCB_WINDOW_NONE) return false;
    static const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
    static const xcb_atom_t activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
    Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr), &std::free);
    if (!tree) return false;
    const auto toRoot = [&](xcb_atom_t type, uint32_t first, uint32_t second) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = type;
        message.data.data32[0] = first;
        message.data.data32[1] = second;
        xcb_send_event(c, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    };
    // The normal state asked of the window itself: a window manager that deiconifies on it (openbox)
    // brings back the window and whatever is open over it. The map request and the activation below
    // may instead go to a question open over the window, which a window manager activates in its
    // place, and leave the window iconic.
    toRoot(changeState, NORMAL_STATE, 0);
    // A map request of an iconic window asks the window manager to deiconify it (a mapped one is
    // left as it is); without a window manager it maps the window.
    xcb_map_window(c, id);
    // And the window manager's activation, as a task bar asks it (source 2): a window manager that
    // guards the focus against programs still follows the person's task bar.
    toRoot(activeWindow, 2, XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

}  // namespace vntrinc::WindowSystem
