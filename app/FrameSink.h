#pragma once

#include <QImage>
#include <QString>

// Where a turntable's frames go: files through a staging folder, or one animation.
class TFrameSink {
public:
    virtual ~TFrameSink() = default;
    // Called on the encoder threads, each k once, in any order.
    virtual QString Add(int k, const QImage& image) = 0;
    // Called once every frame is in; writes the result.
    virtual QString Finish() = 0;
};
