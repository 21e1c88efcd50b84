#pragma once

#include <functional>
#include <string>

namespace testsupport {

/// A network namespace of the test's own (`ip netns add`), removed when the object goes: its loopback is up and
/// carries one more address, `address`, on a network of its own, and there is no default route, so that Qt's network
/// information calls the network disconnected while a server on that address answers. No traffic leaves it. Needs
/// root and iproute2.
class NetworkNamespace {
public:
    /// Throws std::runtime_error when the namespace cannot be made.
    explicit NetworkNamespace(const std::string& address = "10.77.0.1", int prefixLength = 24);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    /// Why none can be made here; empty when one can.
    static std::string Problem();

    const std::string& Name() const { return name_; }
    /// What `nsenter --net=` takes: /run/netns/<name>.
    std::string Path() const { return "/run/netns/" + name_; }
    const std::string& Address() const { return address_; }

    /// Runs `action` on a thread of its own that has entered the namespace and waits for it: sockets made there
    /// belong to the namespace wherever they are used afterwards. Throws std::runtime_error when it cannot enter,
    /// and what `action` throws.
    void Inside(const std::function<void()>& action) const;

private:
    std::string name_;
    std::string address_;
};

} // namespace testsupport
