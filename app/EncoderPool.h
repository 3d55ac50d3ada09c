#pragma once

#include <QImage>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

// Encodes frames on worker threads in any order; the first failure stops the rest. Submit()
// blocks while `capacity` frames wait, or while frame k would be more than the frames waiting
// and being encoded ahead of the first one not yet done: so memory stays bounded whatever the
// number of frames, even where what a job leaves behind waits for the frames before it.
class TEncoderPool {
public:
    using TJob = std::function<QString(int, const QImage&)>;

    // Starts as many of the workers as the system lets it; where not even one can start (an
    // address-space limit), that is running out of memory: std::bad_alloc.
    TEncoderPool(int workers, std::size_t queueCapacity, TJob frameJob)
        : job(std::move(frameJob)), capacity(queueCapacity),
          window(static_cast<int>(queueCapacity) + std::max(workers, 1)) {
        threads.reserve(static_cast<std::size_t>(std::max(workers, 1)));
        try {
            for (int i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            if (threads.empty()) throw std::bad_alloc();
        }
    }
    ~TEncoderPool() { Finish(); }
    TEncoderPool(const TEncoderPool&) = delete;
    TEncoderPool& operator=(const TEncoderPool&) = delete;

    // False once a frame has failed: nothing more is worth drawing.
    bool Submit(int k, QImage image) {
        std::unique_lock lock(mutex);
        spaceFree.wait(lock, [this, k] {
            return (queue.size() < capacity && k < firstUndone + window) || !error.isEmpty();
        });
        if (!error.isEmpty()) return false;
        queue.push_back({k, std::move(image)});
        frameReady.notify_one();
        return true;
    }

    // Waits for every submitted frame; the first failure's reason, or empty.
    QString Finish() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        frameReady.notify_all();
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
        std::lock_guard lock(mutex);
        return error;
    }

    void Fail(const QString& reason) {
        std::lock_guard lock(mutex);
        if (error.isEmpty()) error = reason;
        spaceFree.notify_all();
    }

private:
    struct TFrame {
        int k;
        QImage image;
    };

    void Work() {
        for (;;) {
            TFrame frame;
            {
                std::unique_lock lock(mutex);
                frameReady.wait(lock, [this] { return !queue.empty() || closed; });
                if (queue.empty()) return;
                frame = std::move(queue.front());
                queue.pop_front();
                if (!error.isEmpty()) {
                    spaceFree.notify_all();
                    continue;
                }
            }
            spaceFree.notify_one();
            const QString reason = job(frame.k, frame.image);
            if (!reason.isEmpty()) {
                Fail(reason);
                continue;
            }
            std::lock_guard lock(mutex);
            doneAhead.insert(frame.k);
            while (doneAhead.erase(firstUndone) != 0) ++firstUndone;
            spaceFree.notify_all();
        }
    }

    TJob job;
    std::size_t capacity;
    int window;
    std::mutex mutex;
    std::condition_variable frameReady, spaceFree;
    std::deque<TFrame> queue;
    bool closed = false;
    int firstUndone = 0;     // every frame before it is done
    std::set<int> doneAhead; // frames done after it
    QString error;
    std::vector<std::thread> threads;
};
