#include "app/dispatcher.hpp"

#include "context/context.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orbisle {

namespace {

constexpr unsigned pool_threads = 4;

// A queue of jobs served by a fixed set of threads; with one thread it runs
// its jobs strictly one after another.
class WorkQueue {
public:
    explicit WorkQueue(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }

    ~WorkQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    void push(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                // Queued jobs still run on shutdown: every call gets its answer.
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

Error internal_error(const std::exception_ptr& fault)
{
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return Error{"Internal error: " + std::string(e.what())};
    } catch (...) {
        return Error{"Internal error: unknown fault"};
    }
}

const Json& no_arguments()
{
    static const Json empty = Json::object();
    return empty;
}

} // namespace

struct Dispatcher::Impl {
    Context& state;
    CommandRegistry registry;

    std::mutex idle_mutex;
    std::condition_variable idle;
    std::size_t outstanding = 0;

    // The sites held by a running command, each with the commands waiting
    // for it in arrival order. A waiting command is not on any lane yet, so
    // it keeps no thread from the others.
    struct Waiting {
        WorkQueue* lane = nullptr;
        std::function<void()> job;
    };
    std::mutex sites_mutex;
    std::map<std::string, std::deque<Waiting>, std::less<>> held_sites;

    // Declared last so their threads stop before the members they use.
    WorkQueue serial{1};
    WorkQueue pool{pool_threads};

    void finished()
    {
        std::lock_guard lock(idle_mutex);
        if (--outstanding == 0)
            idle.notify_all();
    }

    // Runs the job now when the site is free, or queues it behind the
    // command that holds the site.
    void start_holding(const std::string& site, WorkQueue& lane, std::function<void()> job)
    {
        {
            std::lock_guard lock(sites_mutex);
            auto [held, first] = held_sites.try_emplace(site);
            if (!first) {
                held->second.push_back({&lane, std::move(job)});
                return;
            }
        }
        lane.push(std::move(job));
    }

    // Hands the site to the next waiting command, or frees it.
    void release(const std::string& site)
    {
        Waiting next;
        {
            std::lock_guard lock(sites_mutex);
            auto held = held_sites.find(site);
            if (held->second.empty()) {
                held_sites.erase(held);
                return;
            }
            next = std::move(held->second.front());
            held->second.pop_front();
        }
        next.lane->push(std::move(next.job));
    }
};

Dispatcher::Dispatcher(Context& state, CommandRegistry registry)
    : m_impl(std::make_unique<Impl>(state, std::move(registry)))
{
}

Dispatcher::~Dispatcher()
{
    wait_idle();
}

void Dispatcher::dispatch(std::string_view name, const Json& args, Reply reply)
{
    dispatch_answer(name, args, [reply = std::move(reply)](Result<CommandAnswer> answer) {
        if (!answer) {
            reply(std::unexpected(std::move(answer).error()));
            return;
        }
        Result<Json> value = [&]() -> Result<Json> {
            try {
                return std::move(*answer).value();
            } catch (...) {
                return std::unexpected(internal_error(std::current_exception()));
            }
        }();
        reply(std::move(value));
    });
}

void Dispatcher::dispatch_answer(std::string_view name, const Json& args, AnswerReply reply)
{
    const Command* command = m_impl->registry.find(name);
    if (!command) {
        reply(fail("Unknown command: " + std::string(name)));
        return;
    }
    if (!args.is_null() && !args.is_object()) {
        reply(fail("Invalid arguments for command `" + std::string(name) + "`: arguments must be a JSON object"));
        return;
    }

    Result<CommandBody> body = [&]() -> Result<CommandBody> {
        try {
            return command->prepare(CommandArgs(name, args.is_null() ? no_arguments() : args));
        } catch (...) {
            return std::unexpected(internal_error(std::current_exception()));
        }
    }();
    if (!body) {
        reply(std::unexpected(std::move(body).error()));
        return;
    }

    std::optional<std::string> held_site;
    if (command->changes_site) {
        if (auto site = args.find("siteId"); site != args.end() && site->is_string())
            held_site = site->get<std::string>();
    }

    {
        std::lock_guard lock(m_impl->idle_mutex);
        ++m_impl->outstanding;
    }
    auto job = [impl = m_impl.get(), run = std::move(*body), reply = std::move(reply), held_site]() mutable {
        Result<CommandAnswer> result = [&]() -> Result<CommandAnswer> {
            try {
                return run(impl->state);
            } catch (...) {
                // A guard held by the body has already poisoned the lock.
                return std::unexpected(internal_error(std::current_exception()));
            }
        }();
        // The site is free before the answer goes out: a caller that sends
        // its next command on the answer finds it free.
        if (held_site)
            impl->release(*held_site);
        try {
            reply(std::move(result));
        } catch (...) {
            // The caller's answer channel failed; nothing is left to tell.
        }
        impl->finished();
    };
    WorkQueue& lane = command->lane == Lane::Serial ? m_impl->serial : m_impl->pool;
    if (held_site)
        m_impl->start_holding(*held_site, lane, std::move(job));
    else
        lane.push(std::move(job));
}

void Dispatcher::wait_idle()
{
    std::unique_lock lock(m_impl->idle_mutex);
    m_impl->idle.wait(lock, [this] { return m_impl->outstanding == 0; });
}

bool Dispatcher::wait_idle_for(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_impl->idle_mutex);
    return m_impl->idle.wait_for(lock, limit, [this] { return m_impl->outstanding == 0; });
}

} // namespace orbisle
