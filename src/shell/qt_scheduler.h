// TQtMainThreadScheduler: the engine's main-thread scheduler (used by
// StartTasks(0)) on Qt's event loop. SingleShot may be called from any
// thread; the action runs on the thread of the context object, after the
// delay, as a one-shot timer. Actions still waiting when the scheduler goes
// are dropped.
#pragma once

#include <functional>

#include <QObject>

#include "engine/trevalux_engine.h"

namespace trevalux {

class TQtMainThreadScheduler : public QObject, public TMainThreadScheduler {
    Q_OBJECT

public:
    // Lives on the thread that creates it (the UI thread).
    explicit TQtMainThreadScheduler(QObject* AParent = nullptr);

    void SingleShot(int AMilliseconds, std::function<void()> AAction) override;
};

} // namespace trevalux
