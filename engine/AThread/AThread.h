// TActionThread: runs one job (a plain function or a method of an object) on
// a new thread while its owner looks at IsRunning once per update (and may be
// woken when the job ends).
//
// Threads are never killed: Kill and the destructor ask the job to stop and
// wait for it. A long job looks at TActionThread::StopRequested() between its
// steps and returns early when it is set; a job that never looks is simply
// waited for.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/Strings.h"
#include "platform/System.h"

// Thread priorities with the system's values. This system runs every worker
// at normal priority; the others are accepted and have no effect.
enum : int {
    THREAD_PRIORITY_IDLE = -15,
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
    THREAD_PRIORITY_TIME_CRITICAL = 15,
};

class TActionThread {
public:
    using TProc = void (*)();

    TActionThread() = default;
    // Kill: asks a running job to stop and waits for it.
    ~TActionThread();
    TActionThread(const TActionThread&) = delete;
    TActionThread& operator=(const TActionThread&) = delete;

    // The job becomes the plain function (null: no job). While running:
    // Exception "TActionThread: Cannot initialize when running.".
    void SetProc(TProc proc);
    // The job becomes the method called on the object; same error.
    template <class C>
    void SetMethod(void (C::*method)(), C* object) {
        SetMethod(std::function<void()>([method, object] { (object->*method)(); }));
    }
    // The job becomes the closure; same error.
    void SetMethod(std::function<void()> closure);

    // Starts the job on a new thread. Exception "TActionThread: Already
    // running." while running, "TActionThread: Thread priority could not be
    // set." for a priority that is not one of the system's, "TActionThread:
    // Thread could not be created." when the system refuses the thread (the
    // worker is then not running).
    void Start(int priority = THREAD_PRIORITY_NORMAL);

    bool IsRunning();
    // Valid once IsRunning has returned false: true when the job returned
    // normally (or there was none), else false with the failure's message.
    bool Success();
    AnsiString ErrorMessage();

    // Asks the job to stop (it sees StopRequested) and waits for its end.
    // Nothing when no thread exists.
    void Kill();
    // Asks the job to stop without waiting.
    void RequestStop() { stopRequested_ = true; }
    // Waits for the job's end without asking it to stop. Nothing when no
    // thread exists.
    void WaitFor();
    // Called on the worker's thread once the job has ended and IsRunning is
    // false, so that an owner can wake instead of polling; set it before Start.
    void SetOnFinished(std::function<void()> onFinished) { onFinished_ = std::move(onFinished); }

    // For the job: true when its worker has been asked to stop. False on a
    // thread that is no worker.
    static bool StopRequested();

    // The system's thread identifier of the last started thread; 0 when none.
    uint32_t ThreadId() const { return threadId_; }

private:
    void Execute();

    std::thread thread_;
    std::atomic<uint32_t> threadId_{0};
    TCriticalSection lock_;
    TProc proc_ = nullptr;
    std::function<void()> method_;
    bool running_ = false;
    bool success_ = false;
    AnsiString errorMessage_;
    std::atomic<bool> stopRequested_{false};
    std::function<void()> onFinished_;
};
