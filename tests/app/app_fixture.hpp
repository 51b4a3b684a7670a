#pragma once

// Helpers for the command interface tests: an application state over a real
// store in a temporary folder, and a synchronous way to call a command.

#include "context/context.hpp"
#include "app/dispatcher.hpp"
#include "support/temp_dir.hpp"
#include "wp/credential_store.hpp"
#include "wp/http_client.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace orbisle::testing {

// The HTTP client and the credential store are left out: the commands under
// test never reach them.
inline std::unique_ptr<Context> make_state(const TempDir& dir)
{
    auto store = Store::open(dir.path() / "data");
    if (!store)
        throw std::runtime_error("cannot open the test store: " + store.error().message);
    return std::make_unique<Context>(std::move(*store), nullptr, nullptr);
}

inline Result<Json> call(Dispatcher& dispatcher, std::string_view command, const Json& args = Json())
{
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    dispatcher.dispatch(command, args, [answer](Result<Json> result) { answer->set_value(std::move(result)); });
    return future.get();
}

} // namespace orbisle::testing
