#pragma once

#include "TmsWinsock.h"

#include <gtest/gtest.h>

#include <memory>

// The program creates the binding before any socket exists; so does every test program that includes this.
class WinsockEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!WinsockObj) {
            WinsockObj = std::make_unique<TmsWinsock>(0x0101);
            FCreated = true;
        }
    }
    void TearDown() override
    {
        if (FCreated)
            WinsockObj.reset();
    }

private:
    bool FCreated = false;
};

inline ::testing::Environment* const RegisteredWinsockEnvironment =
    ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);
