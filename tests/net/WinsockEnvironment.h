#pragma once

#include "TmsWinsock.h"

#include <gtest/gtest.h>

#include <memory>

// The program creates the binding before any socket exists; tests do the same, for as long as this object lives.
class WinsockScope {
public:
    WinsockScope()
    {
        if (!WinsockObj) {
            WinsockObj = std::make_unique<TmsWinsock>(0x0101);
            FCreated = true;
        }
    }
    ~WinsockScope()
    {
        if (FCreated)
            WinsockObj.reset();
    }
    WinsockScope(const WinsockScope&) = delete;
    WinsockScope& operator=(const WinsockScope&) = delete;

private:
    bool FCreated = false;
};

// For test programs in which every test uses sockets: one binding for the whole run.
class WinsockEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FScope = std::make_unique<WinsockScope>(); }
    void TearDown() override { FScope.reset(); }

private:
    std::unique_ptr<WinsockScope> FScope;
};
