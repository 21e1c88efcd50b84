#include "HostLookup.h"

#include "Winsock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// One lookup on its thread. Everything in it is guarded by the registry's mutex.
struct TLookup {
    bool Done = false;
    int Result = 0;
    std::vector<std::uint32_t> Addresses;
    // Objects on the waiting threads that an answer wakes up.
    std::vector<QObject*> Waiters;
};

// What the answer posts to each waiter.
QEvent::Type AnswerEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

struct TRegistry {
    std::mutex Mutex;
    // The running lookup of each name.
    std::map<std::string, std::shared_ptr<TLookup>> Running;
    int Count = 0;
};

TRegistry& Registry()
{
    // Never destroyed: a lookup thread may still be inside getaddrinfo while the program ends.
    static TRegistry* registry = new TRegistry;
    return *registry;
}

void Finish(const std::string& name, const std::shared_ptr<TLookup>& lookup, int result,
            std::vector<std::uint32_t> addresses)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Mutex);
    lookup->Done = true;
    lookup->Result = result;
    lookup->Addresses = std::move(addresses);
    // Thread-safe; a waiter unregisters under the same mutex before it goes, so none is gone here.
    for (QObject* waiter : lookup->Waiters)
        QCoreApplication::postEvent(waiter, new QEvent(AnswerEvent()));
    const auto it = registry.Running.find(name);
    if (it != registry.Running.end() && it->second == lookup)
        registry.Running.erase(it);
    --registry.Count;
}

// The resolver's answer; what it throws is a lookup that failed.
int Resolve(const THostResolver& resolver, const std::string& name, std::vector<std::uint32_t>& addresses)
{
    try {
        return resolver(name, addresses);
    } catch (...) {
        addresses.clear();
        return WSANO_RECOVERY;
    }
}

void Leave(TLookup& lookup, QObject* waiter)
{
    auto& waiters = lookup.Waiters;
    waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter), waiters.end());
}

// The running lookup of the name, or a new one on a thread of its own; nullptr when no thread could be started.
std::shared_ptr<TLookup> Join(const std::string& name, const THostResolver& resolver)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Mutex);
    if (const auto it = registry.Running.find(name); it != registry.Running.end())
        return it->second;
    auto lookup = std::make_shared<TLookup>();
    try {
        // The thread owns copies of all it uses: the caller may be long gone when getaddrinfo returns.
        std::thread([name, resolver, lookup] {
            std::vector<std::uint32_t> addresses;
            const int result = Resolve(resolver, name, addresses);
            Finish(name, lookup, result, std::move(addresses));
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    registry.Running[name] = lookup;
    ++registry.Count;
    return lookup;
}

// Takes a lookup's answer to its receiver. A child of the receiver, so it goes when the receiver goes, and with it the
// answer: it leaves the lookup's waiters under the registry's mutex, and Qt drops an answer already posted to it.
class TAnswerCarrier final : public QObject {
public:
    TAnswerCarrier(std::shared_ptr<TLookup> lookup, THostAnswer done, QObject* receiver)
        : QObject(receiver), FLookup(std::move(lookup)), FDone(std::move(done))
    {
        const std::lock_guard lock(Registry().Mutex);
        if (FLookup->Done)
            QCoreApplication::postEvent(this, new QEvent(AnswerEvent()));
        else
            FLookup->Waiters.push_back(this);
    }
    ~TAnswerCarrier() override
    {
        const std::lock_guard lock(Registry().Mutex);
        Leave(*FLookup, this);
    }
    TAnswerCarrier(const TAnswerCarrier&) = delete;
    TAnswerCarrier& operator=(const TAnswerCarrier&) = delete;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != AnswerEvent())
            return QObject::event(event);
        int result = 0;
        std::vector<std::uint32_t> addresses;
        {
            const std::lock_guard lock(Registry().Mutex);
            result = FLookup->Result;
            addresses = FLookup->Addresses;
        }
        THostAnswer done = std::move(FDone);
        // Gone before done runs, which may destroy the receiver and so this object's parent.
        delete this;
        done(result, std::move(addresses));
        return true;
    }

private:
    std::shared_ptr<TLookup> FLookup;
    THostAnswer FDone;
};

} // namespace

int LookUpHostAside(const std::string& name, const THostResolver& resolver, const std::function<bool()>& pass,
                    std::vector<std::uint32_t>& addresses)
{
    const std::shared_ptr<TLookup> lookup = Join(name, resolver);
    if (!lookup)
        return resolver(name, addresses);
    TRegistry& registry = Registry();
    QObject waiter;
    {
        const std::lock_guard lock(registry.Mutex);
        lookup->Waiters.push_back(&waiter);
    }
    // However the wait ends, the answer no longer looks for this object.
    const auto leave = [&] {
        const std::lock_guard lock(registry.Mutex);
        Leave(*lookup, &waiter);
    };
    try {
        for (;;) {
            {
                const std::lock_guard lock(registry.Mutex);
                if (lookup->Done) {
                    addresses = lookup->Addresses;
                    Leave(*lookup, &waiter);
                    return lookup->Result;
                }
            }
            if (!pass()) {
                leave();
                return WSAEINTR;
            }
        }
    } catch (...) {
        leave();
        throw;
    }
}

void LookUpHostLater(const std::string& name, const THostResolver& resolver, QObject* receiver, THostAnswer done)
{
    std::shared_ptr<TLookup> lookup = Join(name, resolver);
    if (!lookup) {
        lookup = std::make_shared<TLookup>();
        lookup->Result = Resolve(resolver, name, lookup->Addresses);
        lookup->Done = true;
    }
    if (receiver->thread() == QThread::currentThread()) {
        new TAnswerCarrier(std::move(lookup), std::move(done), receiver); // owned by the receiver
        return;
    }
    // A child is made on its parent's thread. Qt drops the call when the receiver is destroyed before it runs.
    QMetaObject::invokeMethod(
        receiver,
        [lookup = std::move(lookup), done = std::move(done), receiver]() mutable {
            new TAnswerCarrier(std::move(lookup), std::move(done), receiver);
        },
        Qt::QueuedConnection);
}

int HostLookupsRunning()
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Mutex);
    return registry.Count;
}
