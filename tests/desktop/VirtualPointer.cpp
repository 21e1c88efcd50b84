/*
 * Drives a synthetic mouse over its own Wayland connection. The constructor connects and waits one
 * round trip, during which the registry listener passes each global to Announce, which binds the
 * manager and the seat that the pointer is then made from. Moves and button changes each end with
 * a frame and a round trip, so they reach the compositor in call order before the method returns.
 */
#include "VirtualPointer.h"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstring>
#include <linux/input-event-codes.h>
#include <stdexcept>
#include <string>

namespace {

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    static_cast<TVirtualPointer*>(data)->Announce(registry, name, interface, version);
}

// The listener needs a function here, because libwayland calls the entry when a global goes away.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

// libwayland keeps the address and does not copy the struct, so it must outlive every registry.
const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};

// Milliseconds of a clock of our own: clients see only differences.
uint32_t Now()
{
    // Shared by all pointers in the process; the first call starts it, and the cast wraps after
    // about 49 days.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return static_cast<uint32_t>(clock.elapsed());
}

} // namespace

TVirtualPointer::TVirtualPointer(const QString& socket, int width, int height) : FWidth(width), FHeight(height)
{
    FDisplay = wl_display_connect(socket.toLocal8Bit().constData());
    if (FDisplay == nullptr)
        throw std::runtime_error("cannot connect to the Wayland socket " + socket.toStdString());
    FRegistry = wl_display_get_registry(FDisplay);
    wl_registry_add_listener(FRegistry, &RegistryListener, this);
    // The globals arrive during this wait; without it both members would still be null below.
    wl_display_roundtrip(FDisplay);
    if (FManager == nullptr || FSeat == nullptr) {
        // Read before Disconnect sets FSeat to null, or the message would always blame the seat.
        const bool seat = FSeat != nullptr;
        // A constructor that throws gets no destructor call, so the connection is released here.
        Disconnect();
        throw std::runtime_error(seat ? "the compositor offers no zwlr_virtual_pointer_manager_v1"
                                      : "the compositor offers no seat");
    }
    FPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(FManager, FSeat);
    Flush();
}

TVirtualPointer::~TVirtualPointer()
{
    Disconnect();
}

// Copes with a half-built object and with a second call, as null members are skipped and all end
// up null.
void TVirtualPointer::Disconnect()
{
    if (FPointer != nullptr)
        zwlr_virtual_pointer_v1_destroy(FPointer);
    if (FManager != nullptr)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(FManager));
    if (FSeat != nullptr)
        wl_seat_destroy(FSeat);
    if (FRegistry != nullptr)
        wl_registry_destroy(FRegistry);
    if (FDisplay != nullptr) {
        // Pushes out the pointer's destroy request before the connection closes.
        wl_display_roundtrip(FDisplay);
        wl_display_disconnect(FDisplay);
    }
    FPointer = nullptr;
    FManager = nullptr;
    FSeat = nullptr;
    FRegistry = nullptr;
    FDisplay = nullptr;
}

void TVirtualPointer::Announce(wl_registry* registry, unsigned name, const char* interface, unsigned)
{
    // The first global of each kind wins; later ones are ignored.
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && FManager == nullptr)
        FManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && FSeat == nullptr)
        FSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void TVirtualPointer::Flush()
{
    if (wl_display_roundtrip(FDisplay) < 0)
        throw std::runtime_error("the Wayland connection of the virtual pointer broke");
}

void TVirtualPointer::MoveTo(int x, int y)
{
    // The position is a fraction of the extents: x 640 with a width of 1280 is the middle. A
    // negative coordinate would wrap to a huge one.
    zwlr_virtual_pointer_v1_motion_absolute(FPointer, Now(), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                            static_cast<uint32_t>(FWidth), static_cast<uint32_t>(FHeight));
    zwlr_virtual_pointer_v1_frame(FPointer);
    Flush();
}

void TVirtualPointer::Button(TButton button, bool pressed)
{
    uint32_t code = BTN_LEFT;
    if (button == TButton::Right)
        code = BTN_RIGHT;
    else if (button == TButton::Middle)
        code = BTN_MIDDLE;
    zwlr_virtual_pointer_v1_button(FPointer, Now(), code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(FPointer);
    Flush();
}

void TVirtualPointer::Press(TButton button)
{
    Button(button, true);
}

void TVirtualPointer::Release(TButton button)
{
    Button(button, false);
}

// With a count of 2 and a gap of 80, the presses lie at least 110 ms apart (30 held, 80 between);
// a count of 0 only moves.
void TVirtualPointer::Click(int x, int y, TButton button, int count, int gapMs)
{
    MoveTo(x, y);
    // A client that has just seen the pointer enter takes the button only after the motion.
    QThread::msleep(100);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            QThread::msleep(static_cast<unsigned long>(gapMs));
        Press(button);
        QThread::msleep(30);
        Release(button);
    }
}
