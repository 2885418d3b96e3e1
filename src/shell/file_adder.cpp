#include "shell/file_adder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QMetaObject>
#include <QThread>

#include "engine/trevalux_engine.h"
#include "shell/conversion_driver.h"
#include "shell/file_adding.h"
#include "shell/file_list_model.h"
#include "shell/profile_controller.h"

namespace trevalux {

// One adding: the files, the workers and what they probed so far.
struct TFileAdder::TJob {
    explicit TJob(const QStringList& AFiles)
        : Files(AFiles)
        , Results(static_cast<size_t>(AFiles.size()))
    {
    }

    const QStringList Files;
    int Total() const { return static_cast<int>(Files.size()); }

    std::atomic<int> NextToProbe {0}; // workers take files in order
    std::atomic<bool> Stop {false};
    std::atomic<bool> DrainPosted {false}; // one wake-up of the UI thread at a time
    std::vector<std::thread> Workers;

    std::mutex Lock; // guards what follows
    std::vector<std::optional<TFileRow>> Results; // probed, not yet appended
    int Probed = 0;
    int FailedAt = -1; // the first file whose probing raised an error

    // UI thread only.
    int NextToAppend = 0;
    int Added = 0;
};

TFileAdder::TFileAdder(
    TFileListModel& AList, TConversionDriver& ADriver, const TProfileController& AProfiles, QObject* AParent)
    : QObject(AParent)
    , List(AList)
    , Driver(ADriver)
    , Profiles(AProfiles)
    , FWorkerCount(std::clamp(QThread::idealThreadCount(), 2, 4))
{
}

TFileAdder::~TFileAdder()
{
    StopJob();
}

void TFileAdder::SetWorkerCount(int ACount)
{
    FWorkerCount = std::max(ACount, 1);
}

int TFileAdder::ProbedCount() const
{
    if (!Job)
        return 0;
    std::lock_guard<std::mutex> lock(Job->Lock);
    return Job->Probed;
}

bool TFileAdder::Start(const QStringList& AFiles)
{
    if (Job || !Driver.BeginAdding())
        return false;
    Job = std::make_unique<TJob>(AFiles);
    ++Generation;
    TJob* const job = Job.get();
    const auto wake = [this, job] {
        if (!job->DrainPosted.exchange(true))
            QMetaObject::invokeMethod(this, &TFileAdder::Drain, Qt::QueuedConnection);
    };
    const int workers = std::min(FWorkerCount, job->Total());
    for (int i = 0; i < workers; ++i) {
        job->Workers.emplace_back([job, wake] {
            TAVProbe probe;
            while (!job->Stop) {
                const int index = job->NextToProbe++;
                if (index >= job->Total())
                    break;
                std::optional<TFileRow> row;
                try {
                    // The format code is filled in when the row is appended.
                    row = ProbeFileRow(probe, job->Files[index], QString());
                    probe.Close(); // no input file stays open between files
                } catch (...) { // the libraries not bound: the adding ends here
                    job->Stop = true;
                }
                {
                    std::lock_guard<std::mutex> lock(job->Lock);
                    if (row) {
                        job->Results[static_cast<size_t>(index)] = std::move(row);
                        ++job->Probed;
                    } else if (job->FailedAt < 0 || index < job->FailedAt) {
                        job->FailedAt = index;
                    }
                }
                wake();
            }
        });
    }
    if (workers == 0)
        wake();
    return true;
}

void TFileAdder::Drain()
{
    if (!Job)
        return; // a wake-up of an adding that was cancelled
    TJob& job = *Job;
    job.DrainPosted = false;
    std::vector<TFileRow> ready;
    int failed_at = -1;
    {
        std::lock_guard<std::mutex> lock(job.Lock);
        for (int i = job.NextToAppend; i < job.Total(); ++i) {
            std::optional<TFileRow>& slot = job.Results[static_cast<size_t>(i)];
            if (!slot)
                break;
            ready.push_back(std::move(*slot));
            slot.reset();
        }
        failed_at = job.FailedAt;
    }
    const QString code = Profiles.CurrentFormatCode();
    // A slot may cancel this adding (and even start another) while the
    // signals go out.
    const uint64_t generation = Generation;
    for (TFileRow& row : ready) {
        if (row.Texts[fcProgress].isEmpty()) // probed: "Output" shows the format now selected
            row.Texts[fcOutput] = code;
        const int position = List.AddRow(row);
        ++job.NextToAppend;
        ++job.Added;
        emit rowAdded(position);
        if (Generation != generation)
            return;
    }
    if (!ready.empty()) {
        emit progress(job.NextToAppend, job.Total());
        if (Generation != generation)
            return;
    }
    if (job.NextToAppend == job.Total() || (failed_at >= 0 && job.NextToAppend >= failed_at))
        Finish(false);
}

void TFileAdder::Cancel()
{
    if (Job)
        Finish(true);
}

void TFileAdder::StopJob()
{
    if (!Job)
        return;
    Job->Stop = true;
    for (std::thread& worker : Job->Workers)
        worker.join();
    Job.reset();
    ++Generation;
    Driver.EndAdding();
}

void TFileAdder::Finish(bool ACancelled)
{
    const int added = Job->Added;
    StopJob();
    emit finished(added, ACancelled);
}

} // namespace trevalux
