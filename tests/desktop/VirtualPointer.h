#pragma once

#include <QString>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

// A pointer device of a test's own on a wlroots compositor (the zwlr_virtual_pointer_v1 protocol): what it does
// reaches the clients as a real mouse's motion and buttons do. The compositor counts it as a pointer of the seat
// for as long as the object lives, so that clients bind their wl_pointer while it exists.
class TVirtualPointer {
public:
    enum class TButton { Left, Right, Middle };

    // Connects to the compositor's socket (a path, or a name in XDG_RUNTIME_DIR) and makes the pointer on an
    // output of `width` x `height` pixels. Throws std::runtime_error when the socket or the protocol is missing.
    TVirtualPointer(const QString& socket, int width, int height);
    ~TVirtualPointer();
    TVirtualPointer(const TVirtualPointer&) = delete;
    TVirtualPointer& operator=(const TVirtualPointer&) = delete;

    // To (x, y) of the output, in one move.
    void MoveTo(int x, int y);
    void Press(TButton button);
    void Release(TButton button);
    // Presses and releases at (x, y), `count` times in a row with `gapMs` between (2: a double-click).
    void Click(int x, int y, TButton button, int count = 1, int gapMs = 80);

    // The registry's answer while the pointer is made; public for the listener.
    void Announce(wl_registry* registry, unsigned name, const char* interface, unsigned version);

private:
    void Button(TButton button, bool pressed);
    void Disconnect();
    // Sends what was asked and waits until the compositor has taken it.
    void Flush();

    int FWidth;
    int FHeight;
    wl_display* FDisplay = nullptr;
    wl_registry* FRegistry = nullptr;
    wl_seat* FSeat = nullptr;
    zwlr_virtual_pointer_manager_v1* FManager = nullptr;
    zwlr_virtual_pointer_v1* FPointer = nullptr;
};
