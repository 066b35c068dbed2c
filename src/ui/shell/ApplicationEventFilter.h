#pragma once

#include <QCoreApplication>
#include <QObject>

namespace pelko {

// An event filter on the whole application while it lives: it sees the events of every
// window and every item, which Qt Quick delivers to the items themselves.
class ApplicationEventFilter : public QObject {
public:
    explicit ApplicationEventFilter(QObject *parent = nullptr)
        : QObject(parent)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ApplicationEventFilter() override { QCoreApplication::instance()->removeEventFilter(this); }
    ApplicationEventFilter(const ApplicationEventFilter &) = delete;
    ApplicationEventFilter &operator=(const ApplicationEventFilter &) = delete;
};

} // namespace pelko
