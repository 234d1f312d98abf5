// A host with the library loaded, and the small tools most library tests
// need: environment settings for ports, message boxes caught, results as
// plain numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelion/hostkit/host.h"

namespace pelion::testing {

using hostkit::Arg;
using hostkit::CallResult;
using hostkit::Host;
using hostkit::HostOptions;
using hostkit::Value;

HostOptions TestHostOptions();

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Set for the life of the object, makes the transfers started meanwhile
// poll the keyboard and draw their status windows at every step, not once
// per clock tick: for far ends that run only when the library calls its
// host, which would otherwise be run once a tick.
class UnpacedTransfers {
public:
    UnpacedTransfers() : env_("PELION_UNPACED_TRANSFERS", "1") {}

private:
    ScopedEnv env_;
};

// Catches the platform's message boxes for the life of the object.
class CaughtMessageBoxes {
public:
    CaughtMessageBoxes();
    ~CaughtMessageBoxes();
    const std::vector<std::string> &texts() const { return texts_; }

private:
    std::vector<std::string> texts_;
};

// A Host with the library loaded for each test, unloaded afterwards.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The integer a function returned; fails the test for any other result.
    std::int32_t Int(std::string_view name, const std::vector<Arg> &args = {});
    bool Logical(std::string_view name, const std::vector<Arg> &args = {});
    std::string Text(std::string_view name, const std::vector<Arg> &args = {});

    std::unique_ptr<Host> host;
};

}  // namespace pelion::testing
