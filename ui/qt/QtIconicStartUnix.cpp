#include "ui/qt/QtIconicStart.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

constexpr uint32_t kStateHint = 1u << 1;  // ICCCM WM_HINTS flag
constexpr uint32_t kIconicState = 3;
constexpr uint32_t kHintWords = 9;

xcb_connection_t* X11()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The ICCCM request to iconify a mapped window, as window managers take it.
void RequestIconic(QWidget* top)
{
    xcb_connection_t* c = X11();
    if (!c || !top->isVisible())
        return;
    const char name[] = "WM_CHANGE_STATE";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(top->winId());
    event.type = atom->atom;
    event.data.data32[0] = kIconicState;
    std::free(atom);
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

}  // namespace

void PrepareIconicStart(QWidget* top)
{
    xcb_connection_t* c = X11();
    if (!c)
        return;  // not on X11
    auto window = static_cast<xcb_window_t>(top->winId());  // made now, not yet mapped
    uint32_t hints[kHintWords] = {};
    xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintWords);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        // Keep what the toolkit set (input hint, group leader).
        if (reply->format == 32) {
            int words = xcb_get_property_value_length(reply) / 4;
            std::memcpy(hints, xcb_get_property_value(reply),
                        sizeof(uint32_t) * static_cast<size_t>(std::clamp<int>(words, 0, kHintWords)));
        }
        std::free(reply);
    }
    hints[0] |= kStateHint;
    hints[2] = kIconicState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kHintWords, hints);
    xcb_flush(c);
}

void ShowMinimised(QWidget* top)
{
    bool first = !top->isVisible();
    if (first) {
        PrepareIconicStart(top);
        // Activating it would ask the desktop to bring it back up.
        top->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    top->showMinimized();
    if (first && X11()) {
        // The toolkit may map a new window in the normal state all the same
        // (and then follows the window manager): ask the manager once it has
        // the window.
        QPointer<QWidget> guard(top);
        QTimer::singleShot(50, top, [guard] {
            if (guard)
                RequestIconic(guard);
        });
    }
}
