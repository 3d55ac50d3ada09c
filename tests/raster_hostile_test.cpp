// Maps from a stranger, from outside: the program run on files that would have GDAL fetch from a
// server (a virtual raster over /vsicurl/, a web map service's description, a raw band over a
// URL), read what is not a map (a raw band over /etc/passwd, a FIFO, standard input), write
// beside the map (a tile cache, a GeoPackage's journal) or take memory by a declared size (sparse
// GeoTIFFs of 2e9 and 5e8 cells a row, under an address-space limit of 1 GiB). A server the test
// opens on 127.0.0.1, which accepts and never answers, counts the connections; the map's folder
// is watched by inotify and compared byte for byte before and after.

#include "Fixtures.h"
#include "Process.h"

#include <gdal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// AddressSanitizer reserves far more address space for itself than the limit: there the program
// runs unlimited, and its peak resident size alone bounds the read.
#ifdef KOBERAN_ASAN
constexpr bool addressSpaceLimit = false;
#else
constexpr bool addressSpaceLimit = true;
#endif

namespace {

// A listening socket on 127.0.0.1 that accepts, counts and never answers, for as long as it
// lives (its thread polls in steps of 50 ms).
class SilentServer {
public:
    SilentServer() {
        socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(socketFd, 16) != 0 ||
            getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket: " << std::strerror(errno);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { Accept(); });
    }
    ~SilentServer() {
        stop = true;
        thread.join();
        for (int fd : accepted) close(fd);
        close(socketFd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port; }
    int Connections() const { return connections; }

private:
    void Accept() {
        while (!stop) {
            pollfd wait{socketFd, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0) continue;
            const int fd = accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            accepted.push_back(fd);
            ++connections;
        }
    }
    int socketFd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::vector<int> accepted;
    std::thread thread;
};

// Every file below a folder and its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Counts what is created, written, moved or deleted in a folder while it lives.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd, folder.c_str(),
                          IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM);
    }
    ~FolderWatch() { close(fd); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    // The names of the files touched so far.
    std::vector<std::string> Touched() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.emplace_back(event->len ? event->name : "");
                at += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int fd = -1;
};

void Text(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string VrtOver(const std::string& source, int port) {
    std::string name = source;
    const auto at = name.find("PORT");
    if (at != std::string::npos) name.replace(at, 4, std::to_string(port));
    return "<VRTDataset rasterXSize=\"8\" rasterYSize=\"8\"><VRTRasterBand dataType=\"Float32\" "
           "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"0\">" +
           name +
           "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>"
           "</VRTDataset>";
}

std::string RawBandOver(const std::string& source, int port) {
    std::string name = source;
    const auto at = name.find("PORT");
    if (at != std::string::npos) name.replace(at, 4, std::to_string(port));
    return "<VRTDataset rasterXSize=\"16\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
           "band=\"1\" subClass=\"VRTRawRasterBand\"><SourceFilename relativetoVRT=\"0\">" +
           name +
           "</SourceFilename><ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset>"
           "<LineOffset>16</LineOffset></VRTRasterBand></VRTDataset>";
}

std::string WebMap(int port, const std::string& cache) {
    return "<GDAL_WMS><Service name=\"WMS\"><Version>1.1.1</Version><ServerUrl>http://127.0.0.1:" +
           std::to_string(port) +
           "/wms?</ServerUrl><SRS>EPSG:4326</SRS><ImageFormat>image/png</ImageFormat><Layers>x"
           "</Layers></Service><DataWindow><UpperLeftX>-180</UpperLeftX><UpperLeftY>90"
           "</UpperLeftY><LowerRightX>180</LowerRightX><LowerRightY>-90</LowerRightY><SizeX>512"
           "</SizeX><SizeY>256</SizeY></DataWindow><BandsCount>1</BandsCount>" +
           cache + "</GDAL_WMS>";
}

void RegisterGdal() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

// A GeoTIFF that declares width x height Float64 cells and stores none of them: a few hundred
// bytes.
void SparseTiff(const fs::path& path, int width, int height) {
    RegisterGdal();
    const char* options[] = {"SPARSE_OK=TRUE", "BLOCKYSIZE=1", nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height, 1,
                                      GDT_Float64, const_cast<char**>(options));
    ASSERT_TRUE(dataset);
    GDALClose(dataset);
}

// A GeoPackage raster of 16 x 16 grey cells whose database is in write-ahead-log mode, which
// SQLite would journal beside it even on a read.
void WalGeoPackage(const fs::path& path) {
    RegisterGdal();
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 16, 16, 1, GDT_Byte, nullptr);
    std::vector<unsigned char> cells(256);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<unsigned char>(i % 200);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(memory, 1), GF_Write, 0, 0, 16, 16, cells.data(), 16,
                           16, GDT_Byte, 0, 0),
              CE_None);
    double transform[6] = {0, 1, 0, 16, 0, -1};
    GDALSetGeoTransform(memory, transform);
    GDALDatasetH written = GDALCreateCopy(GDALGetDriverByName("GPKG"), path.c_str(), memory, FALSE,
                                          nullptr, nullptr, nullptr);
    ASSERT_TRUE(written);
    GDALDatasetReleaseResultSet(
        written, GDALDatasetExecuteSQL(written, "PRAGMA journal_mode=WAL", nullptr, nullptr));
    GDALClose(written);
    GDALClose(memory);
    for (const char* side : {"-wal", "-shm"}) fs::remove(path.string() + side);
    // SQLite's header says WAL at bytes 18 and 19.
    std::ifstream in(path, std::ios::binary);
    std::string header(20, '\0');
    in.read(header.data(), 20);
    ASSERT_EQ(header[18], 2);
    ASSERT_EQ(header[19], 2);
}

struct HostileCase {
    const char* name;
    const char* file;
    // Writes the map into the folder, given the silent server's port and a folder elsewhere.
    std::function<void(const fs::path& map, int port, const fs::path& elsewhere)> make;
    // Refused (exit 1, one line), or read as the map it is (exit 0): a sparse raster's unstored
    // cells read as 0 within the memory its samples take.
    int exitCode;
    bool limited = false; // run under an address-space limit of 1 GiB
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

const HostileCase hostileCases[] = {
    {"VrtOverVsicurl", "m.vrt",
     [](const fs::path& map, int port, const fs::path&) {
         Text(map, VrtOver("/vsicurl/http://127.0.0.1:PORT/dem.tif", port));
     },
     1},
    {"VrtOverPlainUrl", "m.vrt",
     [](const fs::path& map, int port, const fs::path&) {
         Text(map, VrtOver("http://127.0.0.1:PORT/dem.tif", port));
     },
     1},
    {"WebMapService", "m.xml",
     [](const fs::path& map, int port, const fs::path&) { Text(map, WebMap(port, "")); }, 1},
    {"WebMapServiceCache", "m.xml",
     [](const fs::path& map, int port, const fs::path&) { Text(map, WebMap(port, "<Cache/>")); },
     1},
    {"WebMapServiceCachePath", "m.xml",
     [](const fs::path& map, int port, const fs::path& elsewhere) {
         Text(map, WebMap(port, "<Cache><Path>" + elsewhere.string() + "</Path></Cache>"));
     },
     1},
    {"RawBandOverVsicurl", "m.vrt",
     [](const fs::path& map, int port, const fs::path&) {
         Text(map, RawBandOver("/vsicurl/http://127.0.0.1:PORT/raw", port));
     },
     1},
    {"RawBandOverPasswd", "m.vrt",
     [](const fs::path& map, int port, const fs::path&) {
         Text(map, RawBandOver("/etc/passwd", port));
     },
     1},
    // Either would block the read for ever.
    {"VrtOverFifo", "m.vrt",
     [](const fs::path& map, int port, const fs::path& elsewhere) {
         const fs::path fifo = elsewhere.parent_path().parent_path() / "pipe.tif";
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         Text(map, VrtOver(fifo.string(), port));
     },
     1},
    {"VrtOverStandardInput", "m.vrt",
     [](const fs::path& map, int port, const fs::path&) { Text(map, VrtOver("/dev/stdin", port)); },
     1},
    {"GeoPackageInWalMode", "m.gpkg",
     [](const fs::path& map, int, const fs::path&) { WalGeoPackage(map); }, 0},
    {"Sparse2000000000By2", "m.tif",
     [](const fs::path& map, int, const fs::path&) { SparseTiff(map, 2000000000, 2); }, 0, true},
    {"Sparse500000000By3", "m.tif",
     [](const fs::path& map, int, const fs::path&) { SparseTiff(map, 500000000, 3); }, 0, true},
    // A mutant the raster fuzzer found: a unit of measure PROJ does not know, which PROJ's own
    // default context printed to stderr, beside the line the program says.
    {"UnknownUnitOfMeasure", "m.tif",
     [](const fs::path& map, int, const fs::path&) {
         fs::copy_file(fs::path(KOBERAN_TEST_DATA_DIR) / "unknown-unit.tif", map);
     },
     1, false},
};

class HostileMaps : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileMaps, NoConnectionNothingWrittenBesideAndOneLineQuickly) {
    const HostileCase& c = GetParam();
    fixture::TempDir dir;
    const fs::path folder = dir / "map", out = dir / "out", elsewhere = dir / "elsewhere" / "cache";
    fs::create_directories(folder);
    fs::create_directories(out);
    SilentServer server;
    c.make(folder / c.file, server.Port(), elsewhere);
    const auto before = Snapshot(folder);
    for (const char* mode : {"--render", "--export"}) {
        SCOPED_TRACE(mode);
        fixture::TCommand command;
        const std::string output = (out / (std::string(mode) == "--render" ? "f.png" : "m.stl"));
        command.args = {KOBERAN_PROGRAM, mode, output, c.file};
        command.folder = folder;
        command.display = fixture::TDisplay::None;
        command.english = true;
        command.timeout = std::chrono::seconds(20);
        if (c.limited && addressSpaceLimit) command.addressSpace = rlim_t(1) << 30;
        FolderWatch watch(folder);
        const auto start = std::chrono::steady_clock::now();
        const fixture::TResult result = fixture::Run(command);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(result.finished) << result.Describe();
        EXPECT_EQ(result.signal, 0) << result.Describe();
        EXPECT_LT(seconds, 5.0) << result.Describe();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.Describe();
        EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.find("ERROR"), std::string::npos) << result.err;
        if (c.limited) {
            EXPECT_LT(result.maxRssKiB, 512 * 1024);
        }
        EXPECT_EQ(server.Connections(), 0);
        EXPECT_EQ(watch.Touched(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(elsewhere.parent_path()));
        EXPECT_FALSE(fs::exists(folder / "gdalwmscache"));
    }
    EXPECT_EQ(Snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileMaps, ::testing::ValuesIn(hostileCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
