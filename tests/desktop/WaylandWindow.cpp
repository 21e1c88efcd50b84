/*
 * Acts as a separate Wayland client that shows one grey window of fixed size and requests
 * activation tokens for it. The constructor goes through the protocol in order: bind the globals,
 * give a surface its toplevel role, wait for the first configure, then attach a picture. The C
 * callbacks get the object as their data pointer and forward to its public methods, which store
 * results in fields that the waiting loops test. Nothing reads the connection in the background,
 * so callbacks run only during a roundtrip, and pings go unanswered between calls.
 */
#include "WaylandWindow.h"

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int Width = 240;
constexpr int Height = 160;

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    static_cast<TWaylandWindow*>(data)->Announce(registry, name, interface);
}
// libwayland aborts when an event arrives whose listener entry is null, so events of no interest
// still need an empty function.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};

void OnPing(void* data, xdg_wm_base*, uint32_t serial)
{
    static_cast<TWaylandWindow*>(data)->Pinged(serial);
}
const xdg_wm_base_listener WmBaseListener{OnPing};

void OnSurfaceConfigure(void* data, xdg_surface*, uint32_t serial)
{
    static_cast<TWaylandWindow*>(data)->Configured(serial);
}
const xdg_surface_listener SurfaceListener{OnSurfaceConfigure};

// The size the compositor suggests is ignored: the picture stays 240 by 160.
void OnToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) {}
void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
// The last two events belong to later versions of xdg_wm_base than the version 1 bound in
// Announce; their entries just complete the struct.
const xdg_toplevel_listener ToplevelListener{OnToplevelConfigure, OnToplevelClose, OnToplevelBounds,
                                             OnToplevelCapabilities};

void OnTokenDone(void* data, xdg_activation_token_v1*, const char* token)
{
    static_cast<TWaylandWindow*>(data)->TokenDone(token);
}
const xdg_activation_token_v1_listener TokenListener{OnTokenDone};

} // namespace

TWaylandWindow::TWaylandWindow(const QString& socket, const QString& title)
{
    FDisplay = wl_display_connect(socket.toLocal8Bit().constData());
    if (FDisplay == nullptr)
        throw std::runtime_error("cannot connect to the Wayland socket " + socket.toStdString());
    FRegistry = wl_display_get_registry(FDisplay);
    wl_registry_add_listener(FRegistry, &RegistryListener, this);
    // The globals are announced in reply to the registry request, so after this roundtrip Announce
    // has seen them and the fields can be tested.
    wl_display_roundtrip(FDisplay);
    if (FCompositor == nullptr || FShm == nullptr || FWmBase == nullptr || FActivation == nullptr) {
        // The destructor does not run when a constructor throws, so the cleanup is called by hand.
        Disconnect();
        throw std::runtime_error("the compositor lacks wl_compositor, wl_shm, xdg_wm_base or xdg_activation_v1");
    }
    xdg_wm_base_add_listener(FWmBase, &WmBaseListener, this);

    FSurface = wl_compositor_create_surface(FCompositor);
    FXdgSurface = xdg_wm_base_get_xdg_surface(FWmBase, FSurface);
    xdg_surface_add_listener(FXdgSurface, &SurfaceListener, this);
    FToplevel = xdg_surface_get_toplevel(FXdgSurface);
    xdg_toplevel_add_listener(FToplevel, &ToplevelListener, this);
    xdg_toplevel_set_title(FToplevel, title.toUtf8().constData());
    xdg_toplevel_set_app_id(FToplevel, "corvanta-test-window");
    // xdg-shell wants a first commit without a buffer; the compositor answers it with a configure,
    // and attaching a picture before that is a protocol error.
    wl_surface_commit(FSurface);
    // The limit counts roundtrips, not time; the configure may come later than the reply to the
    // first one.
    for (int tries = 0; tries < 50 && !FConfigured; ++tries)
        Dispatch();
    if (!FConfigured) {
        Disconnect();
        throw std::runtime_error("the compositor did not configure the window");
    }

    // A grey picture in shared memory.
    const int stride = Width * 4;
    // 240 pixels of 4 bytes make a stride of 960, and 160 rows make 153600 bytes.
    const int size = stride * Height;
    const int fd = ::memfd_create("corvanta-test-window", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        if (fd >= 0)
            ::close(fd);
        Disconnect();
        throw std::runtime_error("no shared memory for the window");
    }
    void* pixels = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        // The same value in each byte gives equal red, green and blue, hence grey; XRGB8888
        // ignores the fourth byte.
        std::memset(pixels, 0x90, static_cast<size_t>(size));
        ::munmap(pixels, static_cast<size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(FShm, fd, size);
    FBuffer = wl_shm_pool_create_buffer(pool, 0, Width, Height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when it
    // queued the request, so both can go now.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    // Attach and damage are only pending state; the commit applies them and maps the window.
    wl_surface_attach(FSurface, FBuffer, 0, 0);
    wl_surface_damage(FSurface, 0, 0, Width, Height);
    wl_surface_commit(FSurface);
    Dispatch();
}

TWaylandWindow::~TWaylandWindow()
{
    Disconnect();
}

// Releases whatever exists, so it also serves a half-built object, and clears the fields so that a
// second call does nothing. xdg-shell dictates the order: the toplevel before its xdg_surface,
// that before the wl_surface, and xdg_wm_base after the surfaces made from it.
void TWaylandWindow::Disconnect()
{
    if (FToplevel != nullptr)
        xdg_toplevel_destroy(FToplevel);
    if (FXdgSurface != nullptr)
        xdg_surface_destroy(FXdgSurface);
    if (FSurface != nullptr)
        wl_surface_destroy(FSurface);
    if (FBuffer != nullptr)
        wl_buffer_destroy(FBuffer);
    if (FActivation != nullptr)
        xdg_activation_v1_destroy(FActivation);
    if (FWmBase != nullptr)
        xdg_wm_base_destroy(FWmBase);
    if (FShm != nullptr)
        wl_shm_destroy(FShm);
    if (FCompositor != nullptr)
        wl_compositor_destroy(FCompositor);
    if (FRegistry != nullptr)
        wl_registry_destroy(FRegistry);
    if (FDisplay != nullptr) {
        // Sends the queued destroy requests and lets the compositor handle them before the
        // connection closes.
        wl_display_roundtrip(FDisplay);
        wl_display_disconnect(FDisplay);
    }
    FToplevel = nullptr;
    FXdgSurface = nullptr;
    FSurface = nullptr;
    FBuffer = nullptr;
    FActivation = nullptr;
    FWmBase = nullptr;
    FShm = nullptr;
    FCompositor = nullptr;
    FRegistry = nullptr;
    FDisplay = nullptr;
}

// Binds the first global of each needed interface; the null checks ignore further ones, which
// would otherwise overwrite a proxy and leak it.
void TWaylandWindow::Announce(wl_registry* registry, uint32_t name, const char* interface)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && FCompositor == nullptr)
        FCompositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0 && FShm == nullptr)
        FShm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && FWmBase == nullptr)
        FWmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && FActivation == nullptr)
        FActivation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void TWaylandWindow::Configured(uint32_t serial)
{
    // A configure must be acknowledged before the commit that answers it, here the constructor's
    // commit of the picture.
    xdg_surface_ack_configure(FXdgSurface, serial);
    FConfigured = true;
}

void TWaylandWindow::Pinged(uint32_t serial)
{
    xdg_wm_base_pong(FWmBase, serial);
}

void TWaylandWindow::TokenDone(const char* token)
{
    // The string belongs to the event and is valid only during the callback, so it is copied.
    FToken = QString::fromUtf8(token);
    FTokenDone = true;
}

// Sends what is queued and blocks until the compositor has processed it, running the callbacks for
// events that arrive meanwhile.
void TWaylandWindow::Dispatch()
{
    if (wl_display_roundtrip(FDisplay) < 0)
        throw std::runtime_error("the test window's Wayland connection broke");
}

QString TWaylandWindow::ActivationToken()
{
    // Cleared first, so that a request without an answer returns an empty string and not the token
    // of an earlier call.
    FToken.clear();
    FTokenDone = false;
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(FActivation);
    xdg_activation_token_v1_add_listener(request, &TokenListener, this);
    // Names the window on whose behalf the token is asked, which the compositor may weigh; it has
    // to precede the commit.
    xdg_activation_token_v1_set_surface(request, FSurface);
    xdg_activation_token_v1_commit(request);
    for (int tries = 0; tries < 50 && !FTokenDone; ++tries)
        Dispatch();
    xdg_activation_token_v1_destroy(request);
    return FToken;
}
