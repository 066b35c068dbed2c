#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace pelko {

// How long the reading of one file may still take, shared by every way it is read (the
// libraries in process, the platform framework, a child), and the flag that ends it early:
// a cancel, a quit or a stop signal. Untrusted media gets no more time in a fallback than
// the budget has left.
class ReadBudget {
public:
    using Clock = std::chrono::steady_clock;
    using Stop = std::shared_ptr<const std::atomic<bool>>;

    static constexpr std::chrono::milliseconds usual{20'000};

    ReadBudget()
        : ReadBudget(usual)
    {
    }
    explicit ReadBudget(std::chrono::milliseconds length, Stop stop = {})
        : m_deadline(Clock::now() + length)
        , m_stop(std::move(stop))
    {
    }

    [[nodiscard]] bool isStopped() const { return m_stop && m_stop->load(); }
    // Also with too little left to read anything: a child stopped at the deadline by a
    // timer may be stopped a moment before it.
    [[nodiscard]] bool isSpent() const
    {
        return isStopped() || Clock::now() + std::chrono::milliseconds(20) >= m_deadline;
    }
    [[nodiscard]] std::chrono::milliseconds remaining() const
    {
        if (isStopped())
            return std::chrono::milliseconds(0);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }
    // Ends at the earlier of this budget's end and `length` from now.
    [[nodiscard]] ReadBudget atMost(std::chrono::milliseconds length) const
    {
        ReadBudget part = *this;
        part.m_deadline = std::min(m_deadline, Clock::now() + length);
        return part;
    }

private:
    Clock::time_point m_deadline;
    Stop m_stop;
};

} // namespace pelko
