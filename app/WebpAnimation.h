#pragma once

#include "app/FrameOptions.h"
#include "app/FrameSink.h"

#include <QSize>

#include <map>
#include <memory>
#include <mutex>
#include <string>

class TStagingFolder;

// A turntable as one looping animated WebP, written as it is encoded: every frame a whole
// picture encoded on its own (so frames encode in parallel), its chunk appended to a file in a
// private folder beside the target as soon as the frames before it are, and then dropped. Only
// the frames still on their way are held, whatever their number. The header, which states the
// file's length, is written last, and the file is moved onto the target only when whole, as
// WriteOutputFile would write it there; a failure or a signal leaves nothing.
class TWebpAnimation : public TFrameSink {
public:
    TWebpAnimation(const TFrameOptions& options, const QString& target, QSize frameSize);
    ~TWebpAnimation() override;
    TWebpAnimation(const TWebpAnimation&) = delete;
    TWebpAnimation& operator=(const TWebpAnimation&) = delete;

    // Finds before any frame is drawn what would stop the file being written: an unwritable
    // folder, a folder for a name.
    QString Start();

    QString Add(int k, const QImage& image) override;
    QString Finish() override;

private:
    // Appends the chunks that follow the last one written; the first failure stays.
    QString WriteReady();
    QString WriteAt(const QByteArray& bytes, unsigned long long at);

    const TFrameOptions& frames;
    QString output;
    QSize size;
    std::unique_ptr<TStagingFolder> staging;
    std::string stagedName;
    int file = -1;

    std::mutex mutex;                  // guards what follows
    std::map<int, QByteArray> waiting; // chunks whose earlier frames are not yet written
    int next = 0;                      // the frame whose chunk is written next
    QByteArray firstHead;
    unsigned char flags = 0;
    unsigned long long written = 0; // the frames' chunks' bytes so far
    QString failure;
};
