#include "Messages.h"

#include "TApplication.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

namespace {

const QEvent::Type PostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
public:
    explicit PostedMessage(const TMessage& message) : QEvent(PostedMessageEvent), Message(message) {}
    TMessage Message;
};

// Messages that went through Qt's queue and have not arrived yet; while there are any, later ones follow them there,
// so that every message arrives in the order it was posted.
int& MessagesInQtQueue()
{
    static int count = 0;
    return count;
}

class MessageWindow : public QObject {
public:
    MessageWindow(HWND handle, TWndMethod method) : Handle(handle), Method(std::move(method)) {}
    ~MessageWindow() override { MessagesInQtQueue() -= InQtQueue; }

    HWND Handle;
    TWndMethod Method;
    std::map<UINT_PTR, int> Timers; // identifier -> Qt timer id
    int Delivering = 0;
    int InQtQueue = 0;

    void PostThroughQt(const TMessage& message)
    {
        ++InQtQueue;
        ++MessagesInQtQueue();
        QCoreApplication::postEvent(this, new PostedMessage(message));
    }

    void DropQtQueue()
    {
        QCoreApplication::removePostedEvents(this, PostedMessageEvent);
        MessagesInQtQueue() -= InQtQueue;
        InQtQueue = 0;
    }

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

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() != PostedMessageEvent)
            return;
        --InQtQueue;
        --MessagesInQtQueue();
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

// Messages posted on the event loop's own thread wait here instead of in Qt's queue, which would wake the loop
// through its event descriptor (a system call now and one more when the loop takes it) although the caller is the
// loop's own thread and the loop passes anyway. As from Qt's queue, a message arrives in the first pass of the loop
// that begins after it was posted: each pass begins with the dispatcher's awake or aboutToBlock, which marks what is
// queued as due and sets a zero-interval timer that hands it out within that pass. The timer is set again before a
// message is handed out while others are due, so that a handler that waits (dispatching events inside) still gets
// the messages after its own.
class MessageQueue : public QObject {
public:
    struct TQueued {
        HWND Window;
        TMessage Message;
        bool Due = false;
    };

    void Add(HWND window, const TMessage& message) { FQueued.push_back({window, message}); }

    void Drop(HWND window)
    {
        std::erase_if(FQueued, [window](const TQueued& queued) { return queued.Window == window; });
    }

    void PassBegins()
    {
        if (MarkDue() && FTimer == 0)
            FTimer = startTimer(0);
    }

    // What a wait does after its pass: hands out what was posted until now, without the extra pass that the timer
    // would take (a poll and the dispatcher's round for nothing else).
    void HandOutPosted()
    {
        if (MarkDue())
            HandOutDue();
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() != FTimer)
            return;
        HandOutDue();
    }

private:
    // Everything queued until now is due; false when nothing is queued.
    bool MarkDue()
    {
        for (TQueued& queued : FQueued)
            queued.Due = true;
        return !FQueued.empty();
    }

    void HandOutDue()
    {
        if (FTimer != 0) {
            killTimer(FTimer);
            FTimer = 0;
        }
        while (!FQueued.empty() && FQueued.front().Due) {
            const TQueued next = FQueued.front();
            FQueued.pop_front();
            if (!FQueued.empty() && FQueued.front().Due && FTimer == 0)
                FTimer = startTimer(0);
            if (MessageWindow* target = Find(next.Window))
                target->Deliver(next.Message);
        }
    }

    std::deque<TQueued> FQueued;
    int FTimer = 0;
};

MessageQueue* OwnQueue()
{
    // Lives as long as the application object; a new one comes with the next.
    static QPointer<MessageQueue> queue;
    if (queue.isNull()) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr || application->thread() != QThread::currentThread())
            return nullptr;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(application->thread());
        if (dispatcher == nullptr)
            return nullptr;
        queue = new MessageQueue;
        QObject::connect(application, &QObject::destroyed, queue.data(), &QObject::deleteLater);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, queue.data(), &MessageQueue::PassBegins);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, queue.data(), &MessageQueue::PassBegins);
    }
    return queue->thread() == QThread::currentThread() ? queue.data() : nullptr;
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
    if (MessageQueue* queue = OwnQueue())
        queue->Drop(window);
    if (target->Delivering > 0) {
        // Freed from inside its own window procedure: stop everything now, delete once the call has returned.
        for (const auto& entry : target->Timers)
            target->killTimer(entry.second);
        target->Timers.clear();
        target->Method = nullptr;
        target->DropQtQueue();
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

void HandOutPostedMessages()
{
    if (MessageQueue* queue = OwnQueue())
        queue->HandOutPosted();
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
    MessageQueue* queue = MessagesInQtQueue() == 0 ? OwnQueue() : nullptr;
    if (queue != nullptr)
        queue->Add(window, posted);
    else
        target->PostThroughQt(posted);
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
