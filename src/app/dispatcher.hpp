#pragma once

// Runs commands by name on their lanes and answers each call exactly once.

#include "app/commands.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace orbisle {

class Dispatcher {
public:
    // Called exactly once per dispatch, on a worker thread or, for calls
    // rejected before their body runs, on the dispatching thread.
    using Reply = std::function<void(Result<Json>)>;
    // The same with the body's answer unwritten: the caller writes its text
    // where it goes (an answer line, a reply to the page) in one piece.
    using AnswerReply = std::function<void(Result<CommandAnswer>)>;

    Dispatcher(Context& state, CommandRegistry registry);
    ~Dispatcher(); // waits for outstanding calls
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void dispatch(std::string_view command, const Json& args, Reply reply);
    void dispatch_answer(std::string_view command, const Json& args, AnswerReply reply);
    // Blocks until every dispatched call has been answered.
    void wait_idle();
    // The same for at most `limit`; answers whether every call was answered.
    bool wait_idle_for(std::chrono::milliseconds limit);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace orbisle
