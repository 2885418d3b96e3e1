#include "engine/component/ffmpeg_task.h"

#include <stdexcept>

#include "engine/common/text_format.h"

namespace trevalux {

TFFmpeg::TFFmpeg() = default;

TFFmpeg::~TFFmpeg()
{
    // Before the members go: a run may still use them.
    Shutdown();
}

void TFFmpeg::Stop()
{
    if (Running) {
        RequestStop();
        return;
    }
    // Started in between: then it is running and is asked to stop instead.
    if (!ScheduleTermination() && Running)
        RequestStop();
}

void TFFmpeg::Pause()
{
    PauseWorker();
}

void TFFmpeg::Resume()
{
    ResumeWorker();
}

void TFFmpeg::ConnectCustomHook()
{
    CustomHookCallback = CustomHookDispatch;
}

void TFFmpeg::ConnectBeforeHook()
{
    BeforeHookCallback = BeforeHookDispatch;
}

TFFmpegList::TFFmpegList(std::recursive_mutex* AGuard)
    : Guard(AGuard)
{
}

TFFmpegList::~TFFmpegList()
{
    Clear();
}

TFFmpeg* TFFmpegList::Items(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw std::out_of_range(Fmt("List index out of bounds (%d)", AIndex));
    return Tasks[static_cast<size_t>(AIndex)].get();
}

int32_t TFFmpegList::Count() const
{
    return static_cast<int32_t>(Tasks.size());
}

int32_t TFFmpegList::Add(std::unique_ptr<TFFmpeg> ATask)
{
    std::unique_lock<std::recursive_mutex> guard;
    if (Guard)
        guard = std::unique_lock<std::recursive_mutex>(*Guard);
    ATask->Index = Count();
    Tasks.push_back(std::move(ATask));
    return Tasks.back()->Index;
}

void TFFmpegList::Clear()
{
    // Stop everything first: a terminating task may still look at the list.
    for (auto& task : Tasks)
        task->Shutdown();
    std::vector<std::unique_ptr<TFFmpeg>> gone;
    {
        std::unique_lock<std::recursive_mutex> guard;
        if (Guard)
            guard = std::unique_lock<std::recursive_mutex>(*Guard);
        gone.swap(Tasks);
    }
    gone.clear();
}

void TFFmpegList::Delete(int32_t AIndex)
{
    Items(AIndex)->Shutdown();
    std::unique_ptr<TFFmpeg> gone;
    {
        std::unique_lock<std::recursive_mutex> guard;
        if (Guard)
            guard = std::unique_lock<std::recursive_mutex>(*Guard);
        auto pos = Tasks.begin() + AIndex;
        gone = std::move(*pos);
        Tasks.erase(pos);
        for (size_t i = static_cast<size_t>(AIndex); i < Tasks.size(); ++i)
            Tasks[i]->Index = static_cast<int32_t>(i);
    }
}

TFFmpeg* TFFmpegList::FindByThreadID(uint32_t AThreadID) const
{
    for (const auto& task : Tasks) {
        if (task->ThreadID == AThreadID && !task->Terminated)
            return task.get();
    }
    return nullptr;
}

} // namespace trevalux
