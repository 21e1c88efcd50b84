#include "HostLookup.h"

#include "Winsock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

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
        QCoreApplication::postEvent(waiter, new QEvent(QEvent::User));
    const auto it = registry.Running.find(name);
    if (it != registry.Running.end() && it->second == lookup)
        registry.Running.erase(it);
    --registry.Count;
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
            int result = WSANO_RECOVERY;
            try {
                result = resolver(name, addresses);
            } catch (...) {
                addresses.clear();
            }
            Finish(name, lookup, result, std::move(addresses));
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    registry.Running[name] = lookup;
    ++registry.Count;
    return lookup;
}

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
        auto& waiters = lookup->Waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), &waiter), waiters.end());
    };
    try {
        for (;;) {
            {
                const std::lock_guard lock(registry.Mutex);
                if (lookup->Done) {
                    addresses = lookup->Addresses;
                    auto& waiters = lookup->Waiters;
                    waiters.erase(std::remove(waiters.begin(), waiters.end(), &waiter), waiters.end());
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

int HostLookupsRunning()
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Mutex);
    return registry.Count;
}
