#include "shell/qt_scheduler.h"

#include <QMetaObject>
#include <QTimer>

namespace trevalux {

TQtMainThreadScheduler::TQtMainThreadScheduler(QObject* AParent)
    : QObject(AParent)
{
}

void TQtMainThreadScheduler::SingleShot(int AMilliseconds, std::function<void()> AAction)
{
    // The timer must start on this object's thread; the call may come from a
    // worker, so it is posted there first, never waited for.
    QMetaObject::invokeMethod(
        this,
        [this, AMilliseconds, action = std::move(AAction)]() mutable {
            QTimer::singleShot(AMilliseconds, this, std::move(action));
        },
        Qt::QueuedConnection);
}

} // namespace trevalux
