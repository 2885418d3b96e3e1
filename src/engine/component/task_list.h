// TFFmpegList, the ordered list of tasks the component owns. The tasks
// themselves (TFFmpeg, engine/component/ffmpeg_task.h) stay out of sight here,
// so that the component's header reaches no media-library header.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace trevalux {

class TFFmpeg;

// Owns its tasks. Structural changes (Add, Delete, Clear) take AGuard when
// one is given, so that a thread holding it may look tasks up; the guard is
// never held while a task is waited for or freed.
class TFFmpegList {
public:
    explicit TFFmpegList(std::recursive_mutex* AGuard = nullptr);
    ~TFFmpegList();
    TFFmpegList(const TFFmpegList&) = delete;
    TFFmpegList& operator=(const TFFmpegList&) = delete;

    // The task at AIndex; throws std::out_of_range outside 0..Count-1.
    TFFmpeg* Items(int32_t AIndex) const;
    TFFmpeg* operator[](int32_t AIndex) const { return Items(AIndex); }
    int32_t Count() const;

    // Appends ATask, sets its Index and returns it.
    int32_t Add(std::unique_ptr<TFFmpeg> ATask);
    // Stops and frees every task, then empties the list.
    void Clear();
    // Stops and frees task AIndex, removes it and renumbers the tasks after it.
    void Delete(int32_t AIndex);
    // The task that runs on thread AThreadID: the first one not terminated
    // whose ThreadID (or one of whose path threads) it is, or nullptr. Several tasks can carry one thread's
    // identifier (the main thread runs them one after another); a line from
    // that thread belongs to the one still going.
    TFFmpeg* FindByThreadID(uint32_t AThreadID) const;

private:
    std::recursive_mutex* Guard;
    std::vector<std::unique_ptr<TFFmpeg>> Tasks;
};

} // namespace trevalux
