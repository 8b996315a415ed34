#pragma once
// A small in-process COM server built on the module framework, which the platform tests
// register with qvregsvr and create through the registry.
#include "platform/Com.h"

namespace QVTest {

struct ITestCounter : public IUnknown {
    virtual int Increment() = 0;
    virtual int Value() = 0;
};

constexpr IID IID_ITestCounter = {0x5E0C1D3A, 0x2B7F, 0x4C61, {0x9A, 0x40, 0x11, 0x6D, 0x83, 0x2E, 0x55, 0x01}};
constexpr CLSID CLSID_TestCounter = {0x5E0C1D3A, 0x2B7F, 0x4C61, {0x9A, 0x40, 0x11, 0x6D, 0x83, 0x2E, 0x55, 0x02}};
// A class whose final construction always fails.
constexpr CLSID CLSID_TestBroken = {0x5E0C1D3A, 0x2B7F, 0x4C61, {0x9A, 0x40, 0x11, 0x6D, 0x83, 0x2E, 0x55, 0x03}};

constexpr const char* kTestCounterDescription = "Quorvel Test Counter";

} // namespace QVTest
