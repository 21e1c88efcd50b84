#include "Messages.h"

#include "TApplication.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace {

const QEvent::Type PostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
public:
    explicit PostedMessage(const TMessage& message) : QEvent(PostedMessageEvent), Message(message) {}
    TMessage Message;
};

class MessageWindow : public QObject {
public:
    MessageWindow(HWND handle, TWndMethod method) : Handle(handle), Method(std::move(method)) {}

    HWND Handle;
    TWndMethod Method;
    std::map<UINT_PTR, int> Timers; // identifier -> Qt timer id
    int Delivering = 0;

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == PostedMessageEvent)
            Deliver(static_cast<PostedMessage*>(event)->Message);
    }

    void timerEvent(QTimerEvent* event) override
    {
        for (const auto& [identifier, qtId] : Timers) {
            if (qtId == event->timerId()) {
                TMessage message;
                message.Msg = WM_TIMER;
                message.WParam = identifier;
                Deliver(message);
                return;
            }
        }
    }

private:
    void Deliver(TMessage message)
    {
        // Keep the method alive even if the window is deallocated from inside it.
        if (!Method)
            return;
        TWndMethod method = Method;
        ++Delivering;
        TApplication::Guard([&] { method(message); });
        --Delivering;
    }
};

struct Registry {
    HWND Next = 1;
    std::unordered_map<HWND, MessageWindow*> Windows;
    std::function<bool()> TimerFailure;
};

Registry& Windows()
{
    static Registry registry;
    return registry;
}

MessageWindow* Find(HWND window)
{
    auto& windows = Windows().Windows;
    const auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second;
}

} // namespace

HWND AllocateHWnd(TWndMethod method)
{
    const HWND handle = Windows().Next++;
    Windows().Windows.emplace(handle, new MessageWindow(handle, std::move(method)));
    return handle;
}

void DeallocateHWnd(HWND window)
{
    MessageWindow* target = Find(window);
    if (target == nullptr)
        return;
    Windows().Windows.erase(window);
    if (target->Delivering > 0) {
        // Freed from inside its own window procedure: stop everything now, delete once the call has returned.
        for (const auto& entry : target->Timers)
            target->killTimer(entry.second);
        target->Timers.clear();
        target->Method = nullptr;
        QCoreApplication::removePostedEvents(target);
        target->deleteLater();
        return;
    }
    // Deleting a QObject removes its pending posted events and its timers.
    delete target;
}

bool IsWindow(HWND window)
{
    return Find(window) != nullptr;
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageWindow* target = Find(window);
    if (target == nullptr)
        return false;
    TMessage posted;
    posted.Msg = message;
    posted.WParam = wParam;
    posted.LParam = lParam;
    QCoreApplication::postEvent(target, new PostedMessage(posted));
    return true;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR identifier, UINT milliseconds)
{
    MessageWindow* target = Find(window);
    if (target == nullptr || identifier == 0)
        return 0;
    if (Windows().TimerFailure && Windows().TimerFailure())
        return 0;
    KillTimer(window, identifier);
    // As on Windows, very short periods are raised to 10 ms: a zero period would make the loop spin.
    constexpr UINT Shortest = 10;
    const int qtId = target->startTimer(static_cast<int>(std::clamp(milliseconds, Shortest, UINT{0x7FFFFFFF})));
    if (qtId == 0)
        return 0;
    target->Timers[identifier] = qtId;
    return identifier;
}

bool KillTimer(HWND window, UINT_PTR identifier)
{
    MessageWindow* target = Find(window);
    if (target == nullptr)
        return false;
    const auto it = target->Timers.find(identifier);
    if (it == target->Timers.end())
        return false;
    target->killTimer(it->second);
    target->Timers.erase(it);
    return true;
}

void SetTimerFailureForTests(std::function<bool()> shouldFail)
{
    Windows().TimerFailure = std::move(shouldFail);
}
