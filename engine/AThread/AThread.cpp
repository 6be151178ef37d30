/*
 * Runs one job at a time on its own std::thread and keeps its outcome for the owner. Start marks
 * the object as running and launches Execute, which copies the job, runs it, turns an exception
 * into a message and publishes the result. lock_ guards the job, the running flag and the result,
 * while the stop flag and thread id are atomics. A finished thread stays joinable until Start,
 * Kill or WaitFor collects it.
 */
#include "engine/AThread/AThread.h"

#include <exception>
#include <system_error>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/Exceptions.h"

namespace {
// Set by Execute for the length of the job, so the static StopRequested finds its worker without a
// parameter.
thread_local TActionThread* currentWorker = nullptr;
}

TActionThread::~TActionThread() { Kill(); }

void TActionThread::SetProc(TProc proc) {
    TCriticalSectionLock hold(lock_);
    if (running_) throw Exception("TActionThread: Cannot initialize when running.");
    // Setting one kind of job clears the other, so Execute has at most one to run.
    proc_ = proc;
    method_ = nullptr;
}

void TActionThread::SetMethod(std::function<void()> closure) {
    TCriticalSectionLock hold(lock_);
    if (running_) throw Exception("TActionThread: Cannot initialize when running.");
    method_ = std::move(closure);
    proc_ = nullptr;
}

void TActionThread::Start(int priority) {
    {
        TCriticalSectionLock hold(lock_);
        if (running_) throw Exception("TActionThread: Already running.");
    }
    switch (priority) {
        case THREAD_PRIORITY_IDLE: case THREAD_PRIORITY_LOWEST: case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL: case THREAD_PRIORITY_ABOVE_NORMAL: case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            break;
        default:
            throw Exception("TActionThread: Thread priority could not be set.");
    }
    // The previous job has ended; collect its thread.
    if (thread_.joinable()) thread_.join();
    threadId_ = 0;
    {
        TCriticalSectionLock hold(lock_);
        // Set before the thread exists, so IsRunning is already true when Start returns.
        running_ = true;
        success_ = false;
        errorMessage_.clear();
    }
    stopRequested_ = false;
    try {
        thread_ = std::thread(&TActionThread::Execute, this);
    } catch (const std::system_error&) {
        TCriticalSectionLock hold(lock_);
        running_ = false;
        throw Exception("TActionThread: Thread could not be created.");
    }
}

void TActionThread::Execute() {
    currentWorker = this;
    threadId_ = static_cast<uint32_t>(::syscall(SYS_gettid));
    TProc proc;
    std::function<void()> method;
    {
        // The job runs on copies, outside the lock; otherwise IsRunning would block until the job
        // ended.
        TCriticalSectionLock hold(lock_);
        proc = proc_;
        method = method_;
    }
    bool success = true;
    AnsiString message;
    try {
        if (proc)
            proc();
        else if (method)
            method();
    } catch (const Exception& e) {
        success = false;
        message = e.Message;
    } catch (const std::exception& e) {
        success = false;
        message = e.what();
    } catch (...) {
        success = false;
        message = "Unknown exception.";
    }
    {
        // Result and flag change under one lock, so whoever sees IsRunning false also reads the
        // final result.
        TCriticalSectionLock hold(lock_);
        success_ = success;
        errorMessage_ = std::move(message);
        running_ = false;
    }
    currentWorker = nullptr;
    // The callback must not call Start, Kill or WaitFor on this object: they would join the very
    // thread it runs on.
    if (onFinished_) onFinished_();
}

bool TActionThread::IsRunning() {
    TCriticalSectionLock hold(lock_);
    return running_;
}

bool TActionThread::Success() {
    TCriticalSectionLock hold(lock_);
    return success_;
}

AnsiString TActionThread::ErrorMessage() {
    TCriticalSectionLock hold(lock_);
    return errorMessage_;
}

void TActionThread::Kill() {
    if (!thread_.joinable()) return;
    stopRequested_ = true;
    thread_.join();
    threadId_ = 0;
}

void TActionThread::WaitFor() {
    if (!thread_.joinable()) return;
    thread_.join();
    threadId_ = 0;
}

bool TActionThread::StopRequested() { return currentWorker && currentWorker->stopRequested_; }
