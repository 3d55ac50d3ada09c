#include "raster/PlainPng.h"

#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace plainpng {

namespace {

// A name ending in .png, in any case: the world files GDAL looks for are named after it.
bool PngName(const std::string& path) {
    constexpr std::string_view suffix = ".png";
    if (path.size() <= suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), path.end() - std::ptrdiff_t(suffix.size()),
                      [](char a, char b) { return a == (b | 0x20); });
}

bool Exists(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng reports an error by a long jump back to its caller; every object here that owns
// anything is made before the jump point and outlives it.
[[noreturn]] void JumpOnError(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The deflate format shrinks data at most 1032 : 1; a header that declares more rows than the
// file could hold is left to GDAL, which reads what is there and says where it ends.
bool FitsInFile(std::uint64_t rowBytes, std::uint64_t rows, std::uint64_t fileBytes) {
    return (rowBytes + 1) * rows <= fileBytes * 1032;
}

// The rows into samples.values, converted as GDAL converts them (each whole number as a float).
// False where libpng found fault with the file. No object with a destructor lives here.
bool ReadRows(Reader& reader, Samples& samples, int bitDepth, std::uint8_t* row) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    if (bitDepth == 16) png_set_swap(reader.png);
    const std::size_t width = std::size_t(samples.width);
    float* out = samples.values.data();
    for (int y = 0; y < samples.height; ++y, out += width) {
        png_read_row(reader.png, row, nullptr);
        if (bitDepth == 16) {
            const auto* wide = reinterpret_cast<const std::uint16_t*>(row);
            std::transform(wide, wide + width, out, [](std::uint16_t v) { return float(v); });
        } else {
            std::transform(row, row + width, out, [](std::uint8_t v) { return float(v); });
        }
    }
    return true;
}

struct Header {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    bool transparent = false;
};

// The header, or false where libpng found fault with it.
bool ReadHeader(Reader& reader, std::FILE* file, Header& header) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_init_io(reader.png, file);
    png_set_sig_bytes(reader.png, 8);
    png_read_info(reader.png, reader.info);
    png_get_IHDR(reader.png, reader.info, &header.width, &header.height, &header.bitDepth,
                 &header.colourType, &header.interlace, nullptr, nullptr);
    header.transparent = png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
    return true;
}

} // namespace

bool HasSidecar(const std::string& path) {
    const std::string base = path.substr(0, path.size() - 4);
    for (const char* extension : {".pgw", ".PGW", ".pngw", ".PNGW", ".wld", ".WLD"})
        if (Exists(base + extension)) return true;
    for (const char* extension : {".aux", ".AUX"})
        if (Exists(base + extension) || Exists(path + extension)) return true;
    for (const char* extension : {".ovr", ".OVR", ".msk", ".MSK"})
        if (Exists(path + extension)) return true;
    return false;
}

std::optional<Samples> Read(const std::string& path,
                            const std::function<bool(int width, int height)>& wanted) {
    if (!PngName(path)) return std::nullopt;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::array<png_byte, 8> signature{};
    if (std::fread(signature.data(), 1, signature.size(), file.get()) != signature.size() ||
        png_sig_cmp(signature.data(), 0, signature.size()) != 0 || HasSidecar(path))
        return std::nullopt;

    Reader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
    if (!reader.png) return std::nullopt;
    reader.info = png_create_info_struct(reader.png);
    Header header;
    if (!reader.info || !ReadHeader(reader, file.get(), header)) return std::nullopt;
    if (header.colourType != PNG_COLOR_TYPE_GRAY || header.transparent ||
        header.interlace != PNG_INTERLACE_NONE || (header.bitDepth != 8 && header.bitDepth != 16))
        return std::nullopt;
    const std::uint64_t rowBytes = std::uint64_t(header.width) * std::uint64_t(header.bitDepth / 8);
    if (!FitsInFile(rowBytes, header.height, std::uint64_t(status.st_size)) ||
        !wanted(int(header.width), int(header.height)))
        return std::nullopt;

    Samples samples;
    samples.width = int(header.width);
    samples.height = int(header.height);
    samples.values.resize(std::size_t(header.width) * std::size_t(header.height));
    std::vector<std::uint8_t> row(rowBytes);
    if (!ReadRows(reader, samples, header.bitDepth, row.data())) return std::nullopt;
    return samples;
}

} // namespace plainpng
