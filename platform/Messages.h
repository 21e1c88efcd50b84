#pragma once

#include <cstdint>
#include <functional>

// Hidden message windows: a handle whose window procedure is a method, posted messages and per-window timers.
// Messages and timer ticks reach a window only while the event loop dispatches (the message loop, or a wait that
// calls TApplication::ProcessMessages / WaitMessages).

using HWND = std::uintptr_t; // 0: no window
using UINT = unsigned int;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;

// Creates a hidden window whose messages go to method. Never returns 0.
HWND AllocateHWnd(TWndMethod method);
// Destroys the window: its timers stop and messages still queued for it are dropped.
void DeallocateHWnd(HWND window);
bool IsWindow(HWND window);

// Queues a message for the window; false when there is no such window.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Hands out the messages posted on this thread until now, as the loop's next pass would; for a wait, after its
// pass, so that what the pass posted arrives without another one.
void HandOutPostedMessages();
// Default handling of a message nobody handles: nothing, result 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts (or restarts) the window's timer with the identifier: WM_TIMER with wParam = identifier every period.
// Ticks are not stored up: at most one is pending. Returns the identifier, or 0 when no timer can be had.
UINT_PTR SetTimer(HWND window, UINT_PTR identifier, UINT milliseconds);
bool KillTimer(HWND window, UINT_PTR identifier);

// Tests make SetTimer fail (as Windows does when it runs out of timers) while the function answers true.
void SetTimerFailureForTests(std::function<bool()> shouldFail);
