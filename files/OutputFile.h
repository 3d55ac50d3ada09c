#pragma once

// The one way the program writes a file: the command-line modes' PNG and mesh files.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a path names as an output, symbolic links followed.
enum class TOutputKind {
    Absent,      // nothing there: a new file
    File,        // a regular file, replaced whole
    Stream,      // a character device or a FIFO, written in place
    Directory,   // refused
    BlockDevice, // refused: a disk is not overwritten by a picture
    Other,       // refused: a socket, which cannot be opened
    Unknown,     // cannot be told (no right to look, a file taken for a folder): writing says why
};
TOutputKind OutputKindOf(const std::string& path);

// Whether two paths name one existing file after symbolic links: the same device and inode.
bool SameExistingFile(const std::string& a, const std::string& b);

// Why an output is refused before anything is built, so that nothing is touched.
enum class TOutputRefusal {
    IsTheInput, // the file being read, which writing would destroy before it is read whole
    Directory,  // what OutputKindOf refuses
    BlockDevice,
    Other,
};

// Which refusal applies to writing output while input (when there is one) is read: the input
// first, then what OutputKindOf says; none where the output may be written. Writing may still
// fail, and WriteOutputFile then says why.
std::optional<TOutputRefusal> OutputRefusalOf(const std::string& output,
                                              const std::optional<std::string>& input);

// Writes bytes to path, used as the bytes given. A new file or an existing regular file is
// written beside its target in the same folder, synced and renamed over it, so the target is
// the old file or the whole new one, never part of either; an existing file keeps its
// permissions, a new one gets the user's default; a link is followed and the file it names is
// replaced. A character device or a FIFO is written in place as a stream. A folder, a block
// device or a socket is refused.
//
// Where the file system makes nameless files (O_TMPFILE), the new file has no name until it is
// whole: it is then linked onto the target where there is none, or onto a temporary name
// beside it that is at once renamed over it, so that even SIGKILL mid-write leaves nothing.
// Elsewhere it is written under a temporary name beside the target.
//
// While it writes, SIGXFSZ and SIGPIPE are ignored, so that a file-size limit or a reader gone
// away is an error and not death; SIGTERM, SIGINT and SIGHUP, unless ignored, remove the
// temporary file before the program dies of them. One write at a time in the process.
//
// Throws std::runtime_error "Cannot write file PATH: REASON." (the errno's own text), with no
// file left behind.
void WriteOutputFile(const std::string& path, std::string_view bytes);

// What writes a file's bytes to fd by itself, in order: a new file (seekable: a place already
// written may be written again, by pwrite) or a stream; 0, or the errno of the write that
// failed. What it throws is thrown on, and nothing is left behind.
using TOutputFill = std::function<int(int fd, bool seekable)>;

// WriteOutputFile with the bytes written by fill.
void WriteOutputFileBy(const std::string& path, const TOutputFill& fill);

// Writes bytes to standard output, whatever it is (a terminal, a pipe, a file it was sent to),
// with SIGXFSZ and SIGPIPE ignored meanwhile. Throws std::runtime_error "Cannot write to
// standard output: REASON." (the errno's own text).
void WriteStandardOutput(std::string_view bytes);
// The same with the bytes written by fill, as a stream.
void WriteStandardOutputBy(const TOutputFill& fill);

// Why a file could not be made beside path's target (the errno's own text), or empty where one
// can: a stream or a folder that takes a new file. What is made to find out is removed at once.
std::string OutputFileProblem(const std::string& path);

// A private folder beside a set of outputs (a turntable's frames), where each is written whole
// by WriteOutputFile before any is moved onto its name, so that a failure leaves none of them
// and replaces nothing. Until it is gone, SIGTERM, SIGINT and SIGHUP (unless ignored) remove it
// and what is in it before the program dies of them; the removal is async-signal-safe. One at a
// time in the process.
class TStagingFolder {
public:
    // Makes FOLDER/.koberan-XXXXXX, the user's alone; Error() says why where it cannot.
    explicit TStagingFolder(const std::string& folder);
    ~TStagingFolder(); // removes the folder with whatever is still in it
    TStagingFolder(const TStagingFolder&) = delete;
    TStagingFolder& operator=(const TStagingFolder&) = delete;

    // Empty once made; else the errno's own text.
    const std::string& Error() const { return error; }
    const std::string& Path() const { return path; }

    // Moves each staged file (a name in the folder) onto its output (a path), as WriteOutputFile
    // would write it there: a new name or a regular file (a link's target, keeping its
    // permissions) is renamed over, all of them before a signal is taken; then a FIFO or a
    // character device gets the bytes in place; a folder, a block device or a socket is
    // refused. Throws std::runtime_error "Cannot write file PATH: REASON." at the first failure.
    void MoveOnto(const std::vector<std::pair<std::string, std::string>>& moves);

private:
    std::string path, error;
    bool armed = false;
};
