#pragma once

#include "Winsock.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A resolver that answers 10.1.2.3 once the test opens it, and by itself after ten seconds, so that no lookup
// thread outlives the test run.
struct TGate {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Opened = false;
    int Calls = 0;
    std::thread::id Thread;

    void Open()
    {
        const std::lock_guard lock(Mutex);
        Opened = true;
        Changed.notify_all();
    }
    int CallsSoFar()
    {
        const std::lock_guard lock(Mutex);
        return Calls;
    }
};

inline THostLookup GatedLookup(const std::shared_ptr<TGate>& gate)
{
    return [gate](const std::string&, std::vector<std::uint32_t>& addresses) {
        std::unique_lock lock(gate->Mutex);
        ++gate->Calls;
        gate->Thread = std::this_thread::get_id();
        gate->Changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->Opened; });
        addresses = {::inet_addr("10.1.2.3")};
        return 0;
    };
}
