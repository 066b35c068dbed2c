#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

// The scheduling weight of threads, which each platform sets its own way.
namespace pelko::ThreadPriority {

// Makes the calling thread yield to the others of the process and of the desktop: for
// background reading that must not take its turn from the window's thread. Its priority is
// set, not lowered step by step, so a second call changes nothing.
void lowerCurrentThread();

// Runs `function` on `pool` at background priority, where the window's thread comes first.
// Never on Qt's global pool: Qt 6.4's raster painting splits large fills across that pool
// and the window's thread waits for them, so long work there stalls frames.
template <typename Function> auto inBackground(QThreadPool *pool, Function function)
{
    return QtConcurrent::run(pool, [function = std::move(function)]() mutable {
        lowerCurrentThread();
        return function();
    });
}

} // namespace pelko::ThreadPriority
