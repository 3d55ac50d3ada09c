/*
 * Streams a print to its file while the mesher hands over tiles, so that the mesh need not be held
 * whole. StreamPrint makes one Streamer for a try at a margin; its Measure runs where a tile is
 * meshed and changes nothing but the tile, its Take gathers tiles one after another, and its
 * Finish completes the try that is kept. Vertices on tile sides wait in a map until the last tile
 * holding them has come. STL triangles go straight to a seekable output; otherwise scratch files
 * hold the parts until the counts and the order of the format are settled.
 */
#include "print/PrintStream.h"

#include "meshio/MeshRecords.h"
#include "print/WrittenBound.h"
#include "surface/HeldTiles.h"
#include "surface/Mesher.h"
#include "surface/MissingCells.h"
#include "surface/WrittenError.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

using namespace print_parts;

// Streamer takes what is neither STL nor OBJ for PLY, so a format added here needs its own branch
// there.
bool StreamedFormat(TMeshFormat format) {
    return format == TMeshFormat::Stl || format == TMeshFormat::Ply || format == TMeshFormat::Obj;
}

namespace {

using Kind = PrintError::Kind;
using meshio::TCross;
using Corners = std::array<std::int32_t, 3>;

[[noreturn]] void FailWriting(int error) {
    throw PrintError(Kind::Writing, std::strerror(error), error);
}

// pwrite leaves the descriptor's own position alone, so records can be placed or patched while
// appending goes on elsewhere. Short writes are carried on from where they stopped.
void WriteAt(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno and would loop for ever, so it counts as an
        // input/output error.
        if (n <= 0) FailWriting(n < 0 ? errno : EIO);
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
}

// Writes at the descriptor's current position, so pipes will do as well as files.
void Append(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailWriting(n < 0 ? errno : EIO);
        bytes.remove_prefix(std::size_t(n));
    }
}

// Up to size bytes from offset; fewer only at the end of the file.
std::size_t ReadAt(int fd, char* data, std::size_t size, off_t offset) {
    // Reading on after a short read is what makes a short result mean the end of the file; CopyOut
    // and ForEachRecord stop by that.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, offset + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailWriting(errno);
        if (n == 0) break;
        got += std::size_t(n);
    }
    return got;
}

// Appends to fd through a buffer; Flush before the descriptor is used otherwise.
class Writer {
public:
    // Records are appended before Spill looks at the size, so the buffer can pass its capacity a
    // little; the extra room spares it from growing then.
    explicit Writer(int descriptor) : fd(descriptor) { buffer.reserve(capacity + 4096); }
    // Callers append here directly and call Spill after a record.
    std::string& Buffer() { return buffer; }
    void Spill() {
        if (buffer.size() >= capacity) Flush();
    }
    void Flush() {
        Append(fd, buffer);
        written += buffer.size();
        buffer.clear();
    }
    // Counts flushed bytes alone, so Flush comes before it. Nothing is flushed on destruction:
    // what a dropped try still holds is not written.
    std::uint64_t Written() const { return written; }

private:
    static constexpr std::size_t capacity = 4 << 20;
    int fd;
    std::string buffer;
    std::uint64_t written = 0;
};

// A nameless file in folder (the temporary folder where that fails), gone once closed.
class Scratch {
public:
    explicit Scratch(const std::string& folder) {
        const char* tmp = std::getenv("TMPDIR");
        for (const std::string& dir : {folder, std::string(tmp && *tmp ? tmp : "/tmp")}) {
            // An empty folder name means that the caller has none to offer.
            if (dir.empty()) continue;
            // O_TMPFILE makes a file without a name, but not all file systems have it; where it
            // fails, a named file is made and unlinked at once, which leaves the same thing.
            fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd >= 0) return;
            std::string name = dir + "/.koberan-scratch-XXXXXX";
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0) {
                ::unlink(name.c_str());
                return;
            }
        }
        FailWriting(errno);
    }
    ~Scratch() { ::close(fd); }
    // A copy would close the same descriptor twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    int Fd() const { return fd; }

private:
    int fd = -1;
};

// PLY's vertex record: position, normal, colour bytes.
constexpr std::size_t vertexRecord = 27;

// The vertex records by number, which come nearly in order: held in blocks, each written once
// it is full (or at the end), so that the file is written in large pieces.
class VertexSpool {
public:
    explicit VertexSpool(const std::string& folder) : file(folder) {}
    // Each id must be put exactly once: a block is taken as full by the number of puts, not by
    // which slots they filled. Record 70000 goes to block 1, slot 4464, and so to byte 1890000 of
    // the file.
    void Put(std::int64_t id, const TWriteVector& position, const TWriteVector& normal,
             const TWriteVector& colour) {
        const std::int64_t block = id / perBlock;
        Block& b = blocks[block];
        // The whole block is laid out at its first record, so that records may come in any order.
        if (b.bytes.empty()) b.bytes.assign(perBlock * vertexRecord, '\0');
        record.clear();
        meshio::AppendPlyVertex(record, position, normal, &colour);
        std::memcpy(b.bytes.data() + std::size_t(id % perBlock) * vertexRecord, record.data(),
                    vertexRecord);
        if (++b.filled == perBlock) {
            // A full block is let go at once; those with a vertex still waiting for a neighbouring
            // tile stay in memory.
            WriteAt(file.Fd(), b.bytes.data(), b.bytes.size(), off_t(block * perBlock) * 27);
            blocks.erase(block);
        }
    }
    // Writes what is held: records count of them in all.
    void Finish(std::int64_t count) {
        // The last block may be cut short: with 70000 records, block 1 starts at 65536 and writes
        // 4464 of them. The other blocks still held are written whole.
        for (auto& [block, b] : blocks) {
            const std::int64_t first = block * perBlock;
            const std::int64_t n = std::min<std::int64_t>(perBlock, count - first);
            WriteAt(file.Fd(), b.bytes.data(), std::size_t(n) * vertexRecord, off_t(first) * 27);
        }
        blocks.clear();
    }
    // Comes after Finish: a block still held would be written over the patch later, with the old
    // normal.
    void PatchNormal(std::int64_t id, const TWriteVector& normal) {
        std::string bytes;
        // The normal stands in for the position too, since bytes 12 to 23 alone are taken from
        // this record.
        meshio::AppendPlyVertex(bytes, normal, normal, nullptr);
        WriteAt(file.Fd(), bytes.data() + 12, 12, off_t(id) * 27 + 12);
    }
    int Fd() const { return file.Fd(); }

private:
    static constexpr std::int64_t perBlock = 1 << 16;
    struct Block {
        std::string bytes;
        std::int64_t filled = 0;
    };
    Scratch file;
    std::unordered_map<std::int64_t, Block> blocks;
    std::string record;
};

// A vertex until every tile it is in has been taken.
struct Pending {
    std::int32_t id = 0;
    // One for a vertex inside its tile; those on a tile's sides take TilesHolding's count.
    int tilesLeft = 1;
    // Set once a triangle that is written has the vertex; one whose triangles are all left out
    // stays false.
    bool used = false;
    // The cross products of its triangles, not made unit length, so that larger triangles weigh
    // more in the normal.
    TCross sum{0, 0, 0};
};

// A vertex on the field's sides, kept to the end for a solid's walls and the error's last
// column and row.
struct Rim {
    std::int32_t id = 0;
    SurfaceVertex vertex;
    TCross sum{0, 0, 0};
};

void Add(TCross& sum, const TCross& n) {
    for (int k = 0; k < 3; ++k) sum[std::size_t(k)] += n[std::size_t(k)];
}

class Streamer {
public:
    // Keeps references to the request, the framing and the grid, which must outlive it. Triangles
    // are dropped for a surface alone, and then only if the source has a mask with fewer valid
    // cells than width times height.
    Streamer(const PrintRequest& printRequest, const Framing& printFraming,
             const GridToPrint& printGrid)
        : request(printRequest), source(printRequest.source), framing(printFraming),
          grid(printGrid), format(*printRequest.format), w(source.field.width),
          h(source.field.height), stretch(StretchOf(printFraming, w, h)),
          dropping(!printRequest.solid && source.valid.Width() != 0 &&
                   source.valid.CountValid() != std::int64_t(w) * h) {
        const PrintStream& stream = *request.stream;
        // STL's triangle count stands before its triangles. A seekable file gets a header with 0
        // that Finish patches; otherwise the triangles wait in a scratch file until the count is
        // known.
        if (format == TMeshFormat::Stl) {
            if (!stream.seekable) stlScratch.emplace(stream.scratchFolder);
            stl.emplace(stream.seekable ? stream.fd : stlScratch->Fd());
            if (stream.seekable) stl->Buffer() = meshio::StlHeader(0);
        } else {
            // Vertices and faces arrive together but stand one after the other in PLY and OBJ, so
            // each has its own file.
            vertices.emplace(stream.scratchFolder);
            facesFile.emplace(stream.scratchFolder);
            faces.emplace(facesFile->Fd());
        }
    }

    // On the thread that meshed the tile: the error of its triangles as written.
    void Measure(SurfaceTile& tile) const;
    // Takes no lock, so calls must follow one another.
    void Take(SurfaceTile&& tile);
    // The triangles as meshed, those on missing cells included, and the largest error in
    // millimetres of those written, over the tiles taken.
    std::size_t Meshed() const { return meshed; }
    double WrittenErrorMm() const { return writtenMm; }
    PrintResult Finish();

private:
    const PrintRequest& request;
    const HeightSource& source;
    const Framing& framing;
    const GridToPrint& grid;
    const TMeshFormat format;
    const int w, h;
    const std::optional<float> stretch;
    const bool dropping; // a surface whose triangles on missing cells are left out
    std::optional<Scratch> stlScratch, facesFile;
    std::optional<Writer> stl, faces;
    std::optional<VertexSpool> vertices;
    // Vertices on tile sides still waiting for a tile, by y * w + x: in a field 1000 wide, column
    // 3 of row 2 is 2003.
    std::unordered_map<std::int64_t, Pending> shared;
    std::vector<Rim> rims;
    std::vector<std::uint64_t> kept; // with dropping: a bit per vertex some triangle uses
    // nextId is also the count of vertices so far; at the end it becomes the count the result
    // reports.
    std::int64_t nextId = 0, triangles = 0;
    std::size_t meshed = 0;
    std::uint64_t fileBytes = 0;
    // The first two come from the mesher, in the field's height units; writtenMm is measured on
    // the floats, in millimetres.
    double maxError = 0, sumSquares = 0, writtenMm = 0;
    std::array<double, 3> extentMm{};
    // The tile's own, reused.
    std::vector<Pending> local;
    // For each vertex of the tile, its entry in shared or in local. Pointers into an unordered_map
    // hold while others are inserted, and local is sized before any is taken.
    std::vector<Pending*> state;
    std::vector<TWriteVector> positions;

    bool OnRim(const SurfaceVertex& v) const {
        return v.x == 0 || v.y == 0 || v.x == w - 1 || v.y == h - 1;
    }
    // Measure and Take both come here, so the error is measured on the very floats that are
    // written.
    TWriteVector Position(const SurfaceVertex& v) const {
        const std::array<double, 3> d =
            FramePoint(framing.frame, w, h, source.range, v.x, v.y, v.z);
        TWriteVector p{float(d[0]), float(d[1]), float(d[2])};
        if (stretch) p[1] *= *stretch;
        // Checked after narrowing and stretching, since either can take a finite double past a
        // float.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) FailGeometry();
        return p;
    }
    TWriteVector Colour(const SurfaceVertex& v) const {
        const TPrintColour c =
            source.HasColours() ? source.Colour(v.x, v.y) : RampColour(source.range, v.z);
        return {float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f};
    }
    void Triangle(const Corners& ids, const TWriteVector& a, const TWriteVector& b,
                  const TWriteVector& c, TCross* sums[3]);
    void Done(const SurfaceVertex& v, Pending& p, const TWriteVector& position);
    void CloseSolid();
    void WriteOut();
};

// The tiles that hold a vertex on the sides of one of them: two across an inner side, four at
// an inner corner.
int TilesHolding(const SurfaceTile& t, const SurfaceVertex& v, int w, int h) {
    // The count must match the tiles that will really come: too high, and the vertex would wait
    // for ever; too low, and it would be done early and numbered again by the next tile. With a
    // tile from x 64 to 128 in a field 200 wide, x = 64 gives 2, and 4 where y is on an inner side
    // too.
    const bool inner_x = (v.x == t.x0 && t.x0 > 0) || (v.x == t.x1 && t.x1 < w - 1);
    const bool inner_y = (v.y == t.y0 && t.y0 > 0) || (v.y == t.y1 && t.y1 < h - 1);
    return (inner_x ? 2 : 1) * (inner_y ? 2 : 1);
}

void Streamer::Triangle(const Corners& ids, const TWriteVector& a, const TWriteVector& b,
                        const TWriteVector& c, TCross* sums[3]) {
    // Where the surface, the walls and the bottom all pass, so that the count and the extent cover
    // whatever is written.
    ++triangles;
    for (const TWriteVector* p : {&a, &b, &c})
        for (std::size_t k = 0; k < 3; ++k) extentMm[k] = std::max(extentMm[k], double((*p)[k]));
    const TCross cross = meshio::TriangleCross(a, b, c);
    if (stl) {
        meshio::AppendStlTriangle(stl->Buffer(), meshio::UnitVector(cross), a, b, c);
        stl->Spill();
        // STL has a normal for each triangle and no shared vertices, so the sums are left as they
        // are.
        return;
    }
    // Three ids as they lie in memory, 12 bytes, read back the same way by WriteOut; they are
    // encoded there, once the final numbers are known.
    faces->Buffer().append(reinterpret_cast<const char*>(ids.data()), sizeof ids);
    faces->Spill();
    for (int k = 0; k < 3; ++k) Add(*sums[k], cross);
}

// Leaves its result in the tile, where Take finds it. It is const and shares no scratch vectors
// with Take, as tiles may be measured while another is taken.
void Streamer::Measure(SurfaceTile& tile) const {
    // The call's own vector, not the thread's: glibc makes a loaded module's thread-local storage
    // on its first use in each thread and ends the process where it cannot, while this throws
    // std::bad_alloc, which the export says as running out of memory.
    std::vector<TWriteVector> written(tile.vertices.size());
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = Position(tile.vertices[i]);
    double worst = 0;
    for (const Corners& t : tile.triangles) {
        const SurfaceVertex &a = tile.vertices[std::size_t(t[0])],
                            &b = tile.vertices[std::size_t(t[1])],
                            &c = tile.vertices[std::size_t(t[2])];
        // A triangle that is left out of the file has no say in its error.
        if (dropping && TouchesMissingCell(a, b, c, source.valid)) continue;
        const WrittenCorners corners{{&a, &b, &c},
                                     {&written[std::size_t(t[0])], &written[std::size_t(t[1])],
                                      &written[std::size_t(t[2])]}};
        worst = std::max(worst, WrittenTriangleError(source.field, corners, grid));
    }
    tile.writtenError = worst;
}

// Numbers the tile's vertices, writes its triangles, then finishes the vertices no later tile will
// touch. The three passes keep this order: triangles need all three ids, and a normal needs all
// the triangles.
void Streamer::Take(SurfaceTile&& tile) {
    meshed += tile.triangles.size();
    writtenMm = std::max(writtenMm, tile.writtenError);
    maxError = std::max(maxError, tile.maxError);
    sumSquares += tile.sumSquares;
    const std::size_t n = tile.vertices.size();
    local.assign(n, Pending{});
    state.assign(n, nullptr);
    positions.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SurfaceVertex& v = tile.vertices[i];
        positions[i] = Position(v);
        if (v.x == tile.x0 || v.x == tile.x1 || v.y == tile.y0 || v.y == tile.y1) {
            const auto [it, fresh] = shared.try_emplace(std::int64_t(v.y) * w + v.x);
            // The first tile to bring the vertex numbers it; later ones find the entry and add to
            // the same sum.
            if (fresh) it->second = {std::int32_t(nextId++), TilesHolding(tile, v, w, h)};
            state[i] = &it->second;
        } else {
            local[i].id = std::int32_t(nextId++);
            state[i] = &local[i];
        }
    }
    for (const Corners& t : tile.triangles) {
        const auto a = std::size_t(t[0]), b = std::size_t(t[1]), c = std::size_t(t[2]);
        if (dropping &&
            TouchesMissingCell(tile.vertices[a], tile.vertices[b], tile.vertices[c], source.valid))
            continue;
        TCross* sums[3] = {&state[a]->sum, &state[b]->sum, &state[c]->sum};
        state[a]->used = state[b]->used = state[c]->used = true;
        Triangle({state[a]->id, state[b]->id, state[c]->id}, positions[a], positions[b],
                 positions[c], sums);
    }
    for (std::size_t i = 0; i < n; ++i) {
        Pending& p = *state[i];
        // A vertex on a side goes on waiting, with this tile's part of its normal in its sum.
        if (--p.tilesLeft > 0) continue;
        const SurfaceVertex& v = tile.vertices[i];
        Done(v, p, positions[i]);
        // Erased after Done, which still reads the entry.
        if (state[i] != &local[i]) shared.erase(std::int64_t(v.y) * w + v.x);
    }
    // Lets the tile's arrays go now rather than when the caller drops it.
    tile = SurfaceTile{};
}

// Every triangle the vertex is in has been taken, but a solid's walls.
void Streamer::Done(const SurfaceVertex& v, Pending& p, const TWriteVector& position) {
    const bool rim = OnRim(v);
    // Kept for a surface as well, since Finish needs the last column and row for the error.
    if (rim) rims.push_back({p.id, v, p.sum});
    if (dropping) {
        // One bit for each id: 130 is bit 2 of word 2. Ids can be done out of order, so the array
        // grows to the id at hand and 1024 words beyond, not by one word at a time.
        if (kept.size() * 64 <= std::size_t(p.id)) kept.resize(std::size_t(p.id) / 64 + 1024);
        if (p.used) kept[std::size_t(p.id) / 64] |= std::uint64_t(1) << (p.id % 64);
    }
    // STL has no vertex records.
    if (!vertices) return;
    // A solid's rim takes its walls' part of the normal at the end.
    const TWriteVector normal =
        rim && request.solid ? TWriteVector{0, 0, 0} : meshio::UnitVector(p.sum);
    vertices->Put(p.id, position, normal, Colour(v));
}

// The walls and the bottom, as FrameSolid makes them on the rim alone.
void Streamer::CloseSolid() {
    // Vertices are done in another order than they were numbered. Index i of the rim mesh below is
    // rims[i], and its id rises with i.
    std::sort(rims.begin(), rims.end(), [](const Rim& a, const Rim& b) { return a.id < b.id; });
    SurfaceMesh rim;
    rim.width = w;
    rim.height = h;
    // The rim mesh has vertices but no triangles, so what comes back is the walls and the bottom.
    // Its first positions are taken to be the rim's own and the rest the bottom's.
    for (const Rim& r : rims) rim.vertices.push_back(r.vertex);
    PrintMesh closed;
    try {
        closed = FrameSolid(rim, source.range, framing.frame);
    } catch (const std::invalid_argument& error) {
        throw PrintError(Kind::BadRequest, error.what());
    }
    if (stretch)
        for (auto& p : closed.positions) p[1] *= *stretch;
    const auto rimCount = std::int32_t(rims.size());
    const auto bottomCount = std::int32_t(closed.positions.size()) - rimCount;
    std::vector<TCross> bottomSums(std::size_t(bottomCount), TCross{0, 0, 0});
    // From an index in the closed mesh to an id in the file: with 400 rim vertices and nextId
    // 10000, index 3 is rims[3].id and index 405 is 10005.
    const auto idOf = [&](std::int32_t i) {
        return i < rimCount ? rims[std::size_t(i)].id : std::int32_t(nextId + (i - rimCount));
    };
    // A rim vertex's sum already holds its surface triangles; the walls are added to it.
    const auto sumOf = [&](std::int32_t i) {
        return i < rimCount ? &rims[std::size_t(i)].sum : &bottomSums[std::size_t(i - rimCount)];
    };
    for (const Corners& t : closed.triangles) {
        TCross* sums[3] = {sumOf(t[0]), sumOf(t[1]), sumOf(t[2])};
        Triangle({idOf(t[0]), idOf(t[1]), idOf(t[2])}, closed.positions[std::size_t(t[0])],
                 closed.positions[std::size_t(t[1])], closed.positions[std::size_t(t[2])], sums);
    }
    if (vertices) {
        // A bottom vertex takes the colour of the rim vertex it lies under. Its normal is complete
        // here, while the rim's, put as zeros by Done, are patched once Finish has written the
        // held blocks.
        for (std::int32_t i = rimCount; i < rimCount + bottomCount; ++i)
            vertices->Put(idOf(i), closed.positions[std::size_t(i)], meshio::UnitVector(*sumOf(i)),
                          Colour(rims[std::size_t(closed.source[std::size_t(i)])].vertex));
        vertices->Finish(nextId + bottomCount);
        for (const Rim& r : rims) vertices->PatchNormal(r.id, meshio::UnitVector(r.sum));
    }
    // Raised last, as idOf reads nextId.
    nextId += bottomCount;
}

} // namespace

namespace {

// Copies the scratch file to fd from its start.
void CopyOut(int from, int to) {
    std::string chunk(1 << 20, '\0');
    for (off_t at = 0;;) {
        const std::size_t got = ReadAt(from, chunk.data(), chunk.size(), at);
        if (got == 0) return;
        Append(to, std::string_view(chunk.data(), got));
        at += off_t(got);
    }
}

// Reads fixed records of a scratch file in order, a large piece at a time.
template <typename Each> void ForEachRecord(int fd, std::size_t size, const Each& each) {
    // A whole number of records, so that none is split between two pieces.
    std::string chunk(size * 40000, '\0');
    std::int64_t index = 0;
    for (off_t at = 0;;) {
        const std::size_t got = ReadAt(fd, chunk.data(), chunk.size(), at);
        for (std::size_t i = 0; i + size <= got; i += size) each(index++, chunk.data() + i);
        // A file that ends just at a piece's end gives an empty piece next, which stops here too.
        if (got < chunk.size()) return;
        at += off_t(got);
    }
}

// Puts the bytes together lowest first, whatever the machine's own order: 00 00 80 3F is
// 0x3F800000, which is 1.0.
TWriteVector VectorAt(const char* at) {
    TWriteVector v;
    for (std::size_t k = 0; k < 3; ++k) {
        std::uint32_t bits = 0;
        for (int b = 3; b >= 0; --b) bits = (bits << 8) | std::uint8_t(at[4 * k + std::size_t(b)]);
        v[k] = std::bit_cast<float>(bits);
    }
    return v;
}

TWriteVector ColourAt(const char* at) {
    return {float(std::uint8_t(at[0])) / 255.0f, float(std::uint8_t(at[1])) / 255.0f,
            float(std::uint8_t(at[2])) / 255.0f};
}

} // namespace

// Joins the scratch files into the PLY or OBJ. The vertex spool must be finished already; the
// faces are flushed here.
void Streamer::WriteOut() {
    const int fd = request.stream->fd;
    faces->Flush();
    // The vertices some triangle uses, numbered again in their order.
    std::vector<std::uint32_t> before(kept.size());
    std::int64_t keptCount = nextId;
    if (dropping) {
        std::uint32_t count = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // The kept vertices in all the words before this one, so that renumbered counts within
            // a single word.
            before[i] = count;
            count += std::uint32_t(std::popcount(kept[i]));
        }
        keptCount = count;
    }
    const auto isKept = [&](std::int64_t id) {
        return !dropping || (kept[std::size_t(id / 64)] >> (id % 64) & 1) != 0;
    };
    // The new number is how many kept vertices come before. With ids 0, 2 and 3 kept, id 3 has the
    // bits of 0 and 2 below it and becomes 2. Faces name used vertices alone, so their ids are all
    // kept.
    const auto renumbered = [&](std::int32_t id) {
        if (!dropping) return id;
        const std::uint64_t below =
            kept[std::size_t(id / 64)] & ((std::uint64_t(1) << (id % 64)) - 1);
        return std::int32_t(before[std::size_t(id / 64)] + std::uint32_t(std::popcount(below)));
    };
    if (keptCount > std::numeric_limits<std::int32_t>::max())
        throw PrintError(Kind::Encoding, "too many triangles or vertices for the format");
    Writer out(fd);
    const bool obj = format == TMeshFormat::Obj;
    out.Buffer() =
        obj ? meshio::ObjHeader(true)
            : meshio::PlyHeader(std::size_t(keptCount), std::size_t(triangles), true, true);
    // OBJ lists all positions and then all normals, hence two passes over the records; PLY's are
    // copied as they stand.
    for (int pass = 0; pass < (obj ? 2 : 1); ++pass)
        ForEachRecord(vertices->Fd(), vertexRecord, [&](std::int64_t id, const char* at) {
            // A record's place in the file is its id. Skipping here in the same order as
            // renumbered counts keeps the faces pointing at the right vertices.
            if (!isKept(id)) return;
            if (!obj)
                out.Buffer().append(at, vertexRecord);
            else if (pass == 0) {
                const TWriteVector colour = ColourAt(at + 24);
                meshio::AppendObjVertex(out.Buffer(), VectorAt(at), &colour);
            } else
                meshio::AppendObjNormal(out.Buffer(), VectorAt(at + 12));
            out.Spill();
        });
    ForEachRecord(facesFile->Fd(), sizeof(Corners), [&](std::int64_t, const char* at) {
        Corners c;
        std::memcpy(c.data(), at, sizeof c);
        for (std::int32_t& v : c) v = renumbered(v);
        if (obj)
            meshio::AppendObjFace(out.Buffer(), c);
        else
            meshio::AppendPlyFace(out.Buffer(), c);
        out.Spill();
    });
    out.Flush();
    fileBytes = out.Written();
    // Finish reports this as the print's vertices.
    nextId = keptCount;
}

PrintResult Streamer::Finish() {
    // First, because the walls and the bottom add to the counts checked next.
    if (request.solid) CloseSolid();
    // STL's count is an unsigned 32-bit number; the ids in PLY and OBJ faces are signed ones.
    const std::int64_t limit = format == TMeshFormat::Stl
                                   ? std::int64_t(std::numeric_limits<std::uint32_t>::max())
                                   : std::int64_t(std::numeric_limits<std::int32_t>::max());
    if (triangles > limit || nextId > limit)
        throw PrintError(Kind::Encoding, "too many triangles or vertices for the format");
    // STL never numbers its vertices again, so those used are counted here for the result.
    if (stl && dropping) {
        std::int64_t used = 0;
        for (const std::uint64_t bits : kept) used += std::popcount(bits);
        nextId = used;
    }
    if (stl) {
        stl->Flush();
        const int fd = request.stream->fd;
        const std::string header = meshio::StlHeader(std::uint32_t(triangles));
        if (stlScratch) {
            Append(fd, header);
            CopyOut(stlScratch->Fd(), fd);
            // The header went past the Writer here; for a seekable file it went through the buffer
            // and is counted already.
            fileBytes = header.size() + stl->Written();
        } else {
            // The count is the 4 bytes after the 80 of the header. The flush above comes first, so
            // that the zero count is in the file before it is patched.
            WriteAt(fd, header.data() + 80, 4, 80);
            fileBytes = stl->Written();
        }
    } else {
        // For a solid, CloseSolid has done this, before patching the rim.
        if (!request.solid) vertices->Finish(nextId);
        WriteOut();
    }
    std::vector<SurfaceVertex> edges;
    for (const Rim& r : rims)
        if (r.vertex.x == w - 1 || r.vertex.y == h - 1) edges.push_back(r.vertex);
    const SurfaceError error = TileErrors(source.field, maxError, sumSquares, edges);
    PrintResult result;
    // Sets the errors from the mesher's figures; StreamPrint then puts the largest error measured
    // on the floats in place of this one.
    print_parts::Measure(result, error.maxError, error.rmsError, source.range, framing);
    result.extentMm = extentMm;
    result.streamedBytes = fileBytes;
    result.triangles = triangles;
    result.vertices = nextId;
    return result;
}

namespace {

// The frame is checked before the work, on the smallest field.
void CheckFrame(const PrintRequest& request, const Framing& framing) {
    // Framing a square of 2 by 2 runs the same checks as the real mesh, so a bad frame fails
    // before anything is meshed or written. The framed square is thrown away.
    try {
        SurfaceMesh square;
        square.width = square.height = 2;
        square.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        if (request.solid)
            (void)FrameSolid(square, request.source.range, framing.frame);
        else
            (void)FrameSurface(square, request.source.range, framing.frame);
    } catch (const std::invalid_argument& error) {
        throw PrintError(Kind::BadRequest, error.what());
    }
}

// A try's file goes before the next is written: a new file, written from its start, is emptied
// (what else is written goes by scratch files, to the output only at the end).
void Rewind(const PrintStream& stream) {
    // An output that is not seekable gets nothing before Finish, so a given-up try has left
    // nothing in it.
    if (!stream.seekable) return;
    // Truncating does not move the position; without the seek the next try would start past a gap.
    if (::ftruncate(stream.fd, 0) != 0 || ::lseek(stream.fd, 0, SEEK_SET) != 0) FailWriting(errno);
}

// The sink takes the tiles and prepare works on a tile before that. Errors of the print itself are
// not std::invalid_argument and pass through as they are.
template <typename Sink, typename Prepare>
void MeshTiles(const HeightField& field, const TriangulateOptions& meshing, const Sink& sink,
               const Prepare& prepare, bool held = false) {
    try {
        if (held)
            TriangulateHeld(field, meshing, sink, prepare);
        else
            TriangulateTiles(field, meshing, sink, prepare);
    } catch (const std::invalid_argument& error) {
        throw PrintError(Kind::BadRequest, error.what());
    }
}

// One try at a margin, streamed; at a coarse bound, the wider tiles' mesh where it has fewer
// triangles (Triangulate's choice, on the counts alone) written in place of the first.
std::unique_ptr<Streamer> StreamTry(const PrintRequest& request, const Framing& framing,
                                    const GridToPrint& grid, TriangulateOptions meshing) {
    const HeightField& field = request.source.field;
    // Each run has a Streamer of its own, as ids, sums and scratch files cannot be carried over.
    const auto streamed = [&](const TriangulateOptions& tiling, bool held = false) {
        Rewind(*request.stream);
        auto streamer = std::make_unique<Streamer>(request, framing, grid);
        MeshTiles(
            field, tiling, [&](SurfaceTile&& tile) { streamer->Take(std::move(tile)); },
            [&](SurfaceTile& tile) { streamer->Measure(tile); }, held);
        return streamer;
    };
    // A small field's meshes are held, made at once, and only the one kept is written.
    if (HeldField(field, meshing)) return streamed(meshing, true);
    std::unique_ptr<Streamer> streamer = streamed(meshing);
    const auto wider = WiderTileSize(field, meshing, streamer->Meshed());
    if (!wider) return streamer;
    meshing.tileSize = *wider;
    // This run only counts triangles and measures nothing, so the first try's file stays as it is
    // until the wider tiles are known to win.
    std::size_t widened = 0;
    MeshTiles(
        field, meshing, [&](SurfaceTile&& tile) { widened += tile.triangles.size(); },
        std::function<void(SurfaceTile&)>{});
    // On a tie the file already written is kept.
    if (widened >= streamer->Meshed()) return streamer;
    // The first try's memory and scratch files go before the second needs its own.
    streamer.reset();
    return streamed(meshing);
}

} // namespace

// Tries margins until the error measured on the written floats is accepted, and finishes that try
// alone.
PrintResult StreamPrint(const PrintRequest& request, const Framing& framing) {
    const HeightSource& source = request.source;
    CheckFrame(request, framing);
    const auto stage = [&](PrintStage s) {
        if (request.onStage) request.onStage(s);
    };
    const GridToPrint grid = PrintGridOf(source.field.width, source.field.height, source.range,
                                         framing.frame, framing.scale);
    const double reliefMm = framing.frame.reliefMm;
    // The margins MakePrint tries, each measured as it is written.
    double margin = FirstMarginOf(source.field, source.valid, grid, request.maxError * reliefMm);
    for (;;) {
        stage(PrintStage::Meshing);
        std::unique_ptr<Streamer> streamer =
            StreamTry(request, framing, grid, MeshingOf(request, margin));
        const double writtenMm = streamer->WrittenErrorMm();
        // A flat map has no relief to divide by, so its error counts as 0.
        const double written = reliefMm > 0 ? writtenMm / reliefMm : 0;
        // With a cap on the triangles, the first try stands whatever its error.
        const std::optional<double> next =
            request.maxTriangles > 0 ? std::nullopt : NextMargin(margin, written, request.maxError);
        if (next) {
            margin = *next;
            continue;
        }
        stage(PrintStage::Encoding);
        PrintResult result = streamer->Finish();
        // In place of the mesher's figure, which does not see the rounding to floats; the
        // root-mean-square error stays as Finish set it.
        result.maxErrorMm = writtenMm;
        result.maxError = result.reliefMm > 0 ? writtenMm / result.reliefMm : 0;
        return result;
    }
}
