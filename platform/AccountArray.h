#pragma once

#include <array>
#include <cassert>
#include <string>

// Per-account values, indexed by the account number 1 to 5.
constexpr int AccountCount = 5;

template <class T> class TAccountArray {
public:
    T& operator[](int account)
    {
        assert(account >= 1 && account <= AccountCount);
        return FItems[static_cast<std::size_t>(account - 1)];
    }
    const T& operator[](int account) const
    {
        assert(account >= 1 && account <= AccountCount);
        return FItems[static_cast<std::size_t>(account - 1)];
    }

private:
    std::array<T, AccountCount> FItems{};
};

// The account number written with two digits, as in key and component names ("01" … "05").
std::string AccountNN(int account);
