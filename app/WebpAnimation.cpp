/*
 * Streams a turntable's frames into one animated WebP while several threads encode them. Start
 * opens the staged file and must succeed before the first Add. Add encodes its frame unlocked,
 * then under the mutex parks the chunk in a map keyed by frame number, from which WriteReady
 * writes the unbroken run beginning at next. Chunks go in after a gap as long as the first frame's
 * head; Finish, called after the last Add, fills that gap with the header and moves the file onto
 * the target.
 */
#include "app/WebpAnimation.h"

#include "files/FileName.h"
#include "files/OutputFile.h"
#include "render/ImageFile.h"

#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

// A name's bytes, or an empty string where no file can have it (writing it then says so).
std::string NameBytes(const QString& name) {
    const std::optional<QByteArray> bytes = FileNameBytes(name);
    return bytes ? bytes->toStdString() : std::string();
}

// A file-size limit makes a write fail with EFBIG, not end the program, while it lives.
class TNoFileSizeSignal {
public:
    // The signal's disposition belongs to the whole process, so overlapping lifetimes could
    // restore it out of order. WriteAt's callers hold the animation's mutex, which keeps its
    // writes apart.
    TNoFileSizeSignal() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &old);
    }
    ~TNoFileSizeSignal() { sigaction(SIGXFSZ, &old, nullptr); }
    TNoFileSizeSignal(const TNoFileSizeSignal&) = delete;
    TNoFileSizeSignal& operator=(const TNoFileSizeSignal&) = delete;

private:
    struct sigaction old {};
};

} // namespace

// The options are kept by reference, so they must outlive this object.
TWebpAnimation::TWebpAnimation(const TFrameOptions& options, const QString& target, QSize frameSize)
    : frames(options), output(target), size(frameSize) {}

// The body runs before the members are destroyed, so a file still open after a failure is closed
// before the staging folder goes.
TWebpAnimation::~TWebpAnimation() {
    if (file >= 0) ::close(file);
}

QString TWebpAnimation::Start() {
    const std::string problem = OutputFileProblem(NameBytes(output));
    if (!problem.empty())
        return QStringLiteral("Cannot write %1: %2").arg(output, QString::fromLocal8Bit(problem));
    const QString folder = QFileInfo(output).absolutePath();
    staging = std::make_unique<TStagingFolder>(NameBytes(folder));
    if (!staging->Error().empty())
        return QStringLiteral("Cannot write to %1: %2")
            .arg(folder, QString::fromLocal8Bit(staging->Error()));
    stagedName = NameBytes(QFileInfo(output).fileName());
    const std::string path = staging->Path() + '/' + stagedName;
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (file < 0)
        return QStringLiteral("Cannot write to %1: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

QString TWebpAnimation::Add(int k, const QImage& image) {
    QString error;
    TWebpAnimationFrame frame;
    {
        // The scope frees the encoded picture before the lock is waited for.
        const QByteArray bytes = EncodeWebpFrame(image, frames.quality, error);
        if (bytes.isEmpty()) return QStringLiteral("Cannot encode frame %1: %2").arg(k).arg(error);
        frame = WebpAnimationFrame(size, bytes, k, frames.fps, error);
    }
    if (frame.chunk.isEmpty())
        return QStringLiteral("Cannot write %1: the WebP container: %2").arg(output, error);
    const std::lock_guard lock(mutex);
    if (k == 0) firstHead = frame.head;
    flags |= WebpHeadFlags(frame);
    // Each k must come once: a repeat of a frame already written would stay at the map's front,
    // below next, and block the later ones.
    waiting.emplace(k, std::move(frame.chunk));
    return WriteReady();
}

QString TWebpAnimation::WriteReady() {
    // If frames 2 and 1 arrive first, they wait; the thread that adds frame 0 then writes all
    // three.
    while (failure.isEmpty() && !waiting.empty() && waiting.begin()->first == next) {
        // With a 50-byte head and 1000 bytes written, say, this chunk starts at byte 1050.
        const QString error = WriteAt(waiting.begin()->second,
                                      static_cast<unsigned long long>(firstHead.size()) + written);
        if (!error.isEmpty()) failure = error;
        written += static_cast<unsigned long long>(waiting.begin()->second.size());
        waiting.erase(waiting.begin());
        ++next;
    }
    return failure;
}

QString TWebpAnimation::WriteAt(const QByteArray& bytes, unsigned long long at) {
    const TNoFileSizeSignal quiet;
    const char* data = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    auto offset = static_cast<off_t>(at);
    while (left > 0) {
        const ssize_t n = ::pwrite(file, data, left, offset);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as EIO instead of being retried
        // forever.
        if (n <= 0)
            return QStringLiteral("Cannot write file %1: %2.")
                .arg(output, QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO)));
        data += n;
        left -= static_cast<std::size_t>(n);
        offset += n;
    }
    return {};
}

QString TWebpAnimation::Finish() {
    const std::lock_guard lock(mutex);
    if (!failure.isEmpty()) return failure;
    // For 36 frames, 0 to 35 written leave next at 36.
    if (next != frames.turntable || file < 0)
        return QStringLiteral("Cannot write %1: the WebP container: a frame is missing")
            .arg(output);
    QString error;
    const QByteArray header =
        WebpAnimationHeader(TWebpAnimationFrame{firstHead, {}}, written, flags, error);
    if (header.isEmpty())
        return QStringLiteral("Cannot write %1: the WebP container: %2").arg(output, error);
    error = WriteAt(header, 0);
    // Flushed before the move, so that the target's name is not given to data the disk has yet to
    // accept.
    if (error.isEmpty() && ::fsync(file) != 0)
        error = QStringLiteral("Cannot write file %1: %2.")
                    .arg(output, QString::fromLocal8Bit(std::strerror(errno)));
    const int closing = ::close(file);
    // Keeps the destructor from closing a number that another thread may have been given since.
    file = -1;
    if (error.isEmpty() && closing != 0)
        error = QStringLiteral("Cannot write file %1: %2.")
                    .arg(output, QString::fromLocal8Bit(std::strerror(errno)));
    if (!error.isEmpty()) return error;
    try {
        staging->MoveOnto({{stagedName, NameBytes(output)}});
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
