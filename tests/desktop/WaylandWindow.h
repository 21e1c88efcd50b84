#pragma once

#include <QString>

#include <cstdint>

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct xdg_activation_v1;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;

// A plain window of a client of the test's own on a Wayland compositor: another program's window that takes the
// focus when it maps, as a person's editor or browser would. It also asks the compositor for activation tokens, as a
// panel does for the program whose icon was clicked.
class TWaylandWindow {
public:
    // Connects to the compositor's socket and maps a toplevel titled `title`. Throws std::runtime_error.
    TWaylandWindow(const QString& socket, const QString& title);
    ~TWaylandWindow();
    TWaylandWindow(const TWaylandWindow&) = delete;
    TWaylandWindow& operator=(const TWaylandWindow&) = delete;

    // A fresh xdg-activation token of this client's window; empty when the compositor gave none.
    QString ActivationToken();

    // What the compositor tells; public for the listeners.
    void Announce(wl_registry* registry, uint32_t name, const char* interface);
    void Configured(uint32_t serial);
    void Pinged(uint32_t serial);
    void TokenDone(const char* token);

private:
    void Dispatch();
    void Disconnect();

    wl_display* FDisplay = nullptr;
    wl_registry* FRegistry = nullptr;
    wl_compositor* FCompositor = nullptr;
    wl_shm* FShm = nullptr;
    xdg_wm_base* FWmBase = nullptr;
    xdg_activation_v1* FActivation = nullptr;
    wl_surface* FSurface = nullptr;
    xdg_surface* FXdgSurface = nullptr;
    xdg_toplevel* FToplevel = nullptr;
    wl_buffer* FBuffer = nullptr;
    bool FConfigured = false;
    bool FTokenDone = false;
    QString FToken;
};
