/*
 * Runs short jobs on TActionThread and checks what the owner can observe: the running state, the
 * success flag, the error text and the end of the thread. A job is set first, then started, and
 * its outcome is read once the worker no longer runs. The jobs share a few global atomics with the
 * tests, which use them to count calls, hold a job back or see that it noticed a stop request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/AThread/AThread.h"
#include "engine/Data/DataObject.h"
#include "platform/Exceptions.h"

namespace {

// Has no time limit, so a job that never ends would hang the test here.
void WaitUntilFinished(TActionThread& worker) {
    while (worker.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Atomic because the job changes it on the worker's thread while the test reads it on its own.
std::atomic<int> calls{0};
void CountCall() { ++calls; }
void RaiseInvalid() { Data::RaiseInvalidData(); }
void RaiseStd() { throw std::runtime_error("standard failure"); }
// An int does not derive from std::exception, so it has no text to report and tests the catch for
// unknown types.
void RaiseOther() { throw 42; }

std::atomic<bool> release{false};
void WaitForRelease() {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
// Stops early when asked to.
std::atomic<bool> sawStop{false};
// StopRequested is static and answers for the calling thread, so a plain function can ask without
// knowing its worker.
void RunUntilStopped() {
    while (!TActionThread::StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reached only after a stop request, so the flag proves that the job saw it.
    sawStop = true;
}

// The count is read only after the worker has finished.
struct TJobOwner {
    int runs = 0;
    void Run() { ++runs; }
};

}  // namespace

TEST(ActionThread, KeepsTheOutcomeOfEveryKindOfJob) {
    // A worker without a job still starts and ends with success and an empty message.
    struct Case {
        const char* what;
        TActionThread::TProc proc;
        bool success;
        const char* message;
    };
    const Case cases[] = {
        {"no job", nullptr, true, ""},
        {"plain function", CountCall, true, ""},
        {"invalid data", RaiseInvalid, false, "Invalid data."},
        {"standard exception", RaiseStd, false, "standard failure"},
        {"unknown exception", RaiseOther, false, "Unknown exception."},
    };
    for (const Case& c : cases) {
        TActionThread worker;
        EXPECT_FALSE(worker.IsRunning()) << c.what;
        worker.SetProc(c.proc);
        worker.Start(THREAD_PRIORITY_NORMAL);
        WaitUntilFinished(worker);
        EXPECT_EQ(worker.Success(), c.success) << c.what;
        EXPECT_EQ(worker.ErrorMessage(), c.message) << c.what;
    }
    EXPECT_EQ(calls, 1);
}

TEST(ActionThread, RunsAMethodAndCanBeStartedAgain) {
    TJobOwner owner;
    TActionThread worker;
    worker.SetMethod(&TJobOwner::Run, &owner);
    worker.Start();
    WaitUntilFinished(worker);
    // The method set before the first start is kept, so a second start runs it again.
    worker.Start();
    WaitUntilFinished(worker);
    EXPECT_EQ(owner.runs, 2);
    EXPECT_TRUE(worker.Success());
    // A later failure clears the success flag; a later success clears the message.
    worker.SetProc(RaiseInvalid);
    worker.Start();
    WaitUntilFinished(worker);
    EXPECT_FALSE(worker.Success());
    worker.SetMethod(&TJobOwner::Run, &owner);
    worker.Start();
    WaitUntilFinished(worker);
    EXPECT_TRUE(worker.Success());
    EXPECT_EQ(worker.ErrorMessage(), "");
    EXPECT_EQ(owner.runs, 3);
}

TEST(ActionThread, RefusesChangesWhileRunning) {
    // The flag is global, so it is closed before the start; otherwise the job could end before the
    // checks below.
    release = false;
    TActionThread worker;
    worker.SetProc(WaitForRelease);
    worker.Start();
    // This cannot fail by timing, because the job waits until release is set.
    EXPECT_TRUE(worker.IsRunning());
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* message;
    };
    TJobOwner owner;
    const Case cases[] = {
        {"start", [&] { worker.Start(); }, "TActionThread: Already running."},
        {"set proc", [&] { worker.SetProc(CountCall); }, "TActionThread: Cannot initialize when running."},
        {"set method", [&] { worker.SetMethod(&TJobOwner::Run, &owner); },
         "TActionThread: Cannot initialize when running."},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.what;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.message) << c.what;
        }
    }
    // Must come before the worker is destroyed: the destructor waits for the job, and this one
    // does not look at stop requests.
    release = true;
    WaitUntilFinished(worker);
    EXPECT_TRUE(worker.Success());
    EXPECT_EQ(owner.runs, 0);  // the job was not changed
}

TEST(ActionThread, RefusesAnUnknownPriority) {
    TActionThread worker;
    try {
        worker.Start(7);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "TActionThread: Thread priority could not be set.");
    }
    // The refused start leaves the worker idle and usable, as the next start shows. No job is set,
    // so that one succeeds at once.
    EXPECT_FALSE(worker.IsRunning());
    worker.Start(THREAD_PRIORITY_BELOW_NORMAL);
    WaitUntilFinished(worker);
    EXPECT_TRUE(worker.Success());
}

TEST(ActionThread, KillAndDestructionStopACooperativeJob) {
    sawStop = false;
    {
        TActionThread worker;
        worker.SetProc(RunUntilStopped);
        worker.Start();
        EXPECT_TRUE(worker.IsRunning());
        // The checks below follow without polling, so Kill must not return before the job has
        // ended. Ending on request still counts as success.
        worker.Kill();
        EXPECT_TRUE(sawStop);
        EXPECT_FALSE(worker.IsRunning());
        EXPECT_TRUE(worker.Success());
        worker.Kill();  // nothing left to stop
    }
    sawStop = false;
    {
        TActionThread worker;
        worker.SetProc(RunUntilStopped);
        worker.Start();
    }  // the destructor asks and waits
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(TActionThread::StopRequested());  // not a worker thread
}

TEST(ActionThread, AJobThatCannotStopEarlyIsWaitedFor) {
    // Declared outside the block so that it outlives the worker whose job writes to it.
    std::atomic<bool> finished{false};
    {
        TActionThread worker;
        worker.SetMethod([&] {
            // The job never asks for a stop. If the destructor did not wait these 30 ms out,
            // finished would still be false after the block.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            finished = true;
        });
        worker.Start();
    }
    EXPECT_TRUE(finished);
}

// The owner can be woken instead of polling: the finish call comes on the
// worker's thread once IsRunning is false. WaitFor waits for the end without
// asking the job to stop.
TEST(ActionThread, TellsItsEndAndCanBeWaitedForWithoutAStop) {
    TActionThread worker;
    std::mutex mutex;
    std::condition_variable finished;
    bool told = false, runningWhenTold = true;
    worker.SetOnFinished([&] {
        std::lock_guard<std::mutex> hold(mutex);
        // Taken under the lock and checked later, so that the test's own thread does the
        // reporting.
        runningWhenTold = worker.IsRunning();
        told = true;
        finished.notify_all();
    });
    worker.SetProc(CountCall);
    // An earlier test also counts with this global, so it starts again from zero.
    calls = 0;
    worker.Start();
    {
        std::unique_lock<std::mutex> hold(mutex);
        // The condition covers a worker that finished before the wait began. The limit of 30
        // seconds turns a missing call into a failure instead of a hang.
        ASSERT_TRUE(finished.wait_for(hold, std::chrono::seconds(30), [&] { return told; }));
    }
    EXPECT_FALSE(runningWhenTold);
    EXPECT_EQ(calls, 1);
    // Waiting for a worker that has already ended must return and not block.
    worker.WaitFor();

    TActionThread waited;
    sawStop = false;
    // The job looks for a stop request in each of its 20 rounds, so a request sent by WaitFor
    // while it runs would be noticed.
    waited.SetMethod([] {
        for (int i = 0; i < 20; ++i) {
            if (TActionThread::StopRequested()) sawStop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    waited.Start();
    waited.WaitFor();
    EXPECT_FALSE(waited.IsRunning());
    EXPECT_FALSE(sawStop);
    EXPECT_TRUE(waited.Success());
}
