// TFileAdder: adds files to the file list without holding up the window.
//
// Probing runs on worker threads, each with a TAVProbe of its own (the
// engine's probe stays with the UI thread). Workers take the files in order
// and hand back the probed rows; the UI thread appends them strictly in the
// given order, each as soon as it and every file before it are probed, so
// a later file that probes faster waits for the earlier ones. A file the
// probe cannot open gets the "Error" row, as with the synchronous routine.
//
// Start runs the steps of "Add File" around this through the driver
// (BeginAdding/EndAdding): it is refused while a run goes on or files are
// being added, and the list's AddingFiles holds Remove, Clear and Start off
// until the last row is in. An error that ends probing (the libraries not
// bound) ends the adding silently; the rows before it stay.
//
// Threads: Start, Cancel and the signals belong to the UI thread (the
// thread that created the adder). Workers touch only their probe and the
// job's result slots, under the job's lock; they post to the UI thread
// without waiting. Cancel and the destructor stop and join every worker;
// rows probed but not yet appended are dropped then.
//
// Ownership: the list, the driver and the profile controller belong to the
// caller and must outlive the adder.
#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QStringList>

namespace trevalux {

class TConversionDriver;
class TFileListModel;
class TProfileController;

class TFileAdder : public QObject {
    Q_OBJECT

public:
    TFileAdder(TFileListModel& AList, TConversionDriver& ADriver, const TProfileController& AProfiles,
        QObject* AParent = nullptr);
    ~TFileAdder() override;
    TFileAdder(const TFileAdder&) = delete;
    TFileAdder& operator=(const TFileAdder&) = delete;

    // Workers a Start uses, at least 1; by default the processor count
    // within 2..4.
    int WorkerCount() const { return FWorkerCount; }
    void SetWorkerCount(int ACount);

    // Starts adding AFiles in order. False, and nothing happens, while files
    // are being added or a run goes on (the driver says so). An empty list
    // still clears the "Progress" texts and finishes at once (queued).
    bool Start(const QStringList& AFiles);
    bool Adding() const { return Job != nullptr; }
    // Files probed so far in the present adding (appended or waiting for an
    // earlier file); 0 when idle.
    int ProbedCount() const;
    // Stops adding: joins the workers, keeps the rows added so far and
    // emits finished with ACancelled true. Nothing while idle.
    void Cancel();

signals:
    // Row ARow of the list was just appended (the window scrolls it into
    // view).
    void rowAdded(int ARow);
    // ADone of ATotal files are in the list.
    void progress(int ADone, int ATotal);
    // The adding ended: AAdded rows were appended; ACancelled after Cancel.
    void finished(int AAdded, bool ACancelled);

private:
    struct TJob;

    // UI thread: appends every row that is ready in order, and ends the
    // adding after the last one.
    void Drain();
    // Joins the workers, releases the list and forgets the job.
    void StopJob();
    void Finish(bool ACancelled);

    TFileListModel& List;
    TConversionDriver& Driver;
    const TProfileController& Profiles;
    int FWorkerCount;
    std::unique_ptr<TJob> Job;
    uint64_t Generation = 0; // counts starts and ends of addings
};

} // namespace trevalux
