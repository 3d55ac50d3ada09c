// The BMP conformance corpus, read where it stands (it is not part of the repository): one
// table over its files, each class held to its rule.

#include "Fixtures.h"
#include "bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path CorpusDir = KOBERAN_BMPSUITE_DIR;

struct Decoded {
    std::string error; // "" when it loaded
    int width = 0, height = 0;
    std::vector<TRGB> pixels;
    bool operator==(const Decoded&) const = default;
};

Decoded Load(const fs::path& file, TBitmap& into) {
    Decoded d;
    try {
        into.LoadFromFile(file.string());
    } catch (const EPlatformError& e) {
        d.error = e.what();
    }
    d.width = into.Width();
    d.height = into.Height();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) d.pixels.push_back(into.Pixel(x, y));
    return d;
}

Decoded Load(const fs::path& file) {
    TBitmap b;
    return Load(file, b);
}

std::vector<fs::path> Files(const char* folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(CorpusDir / folder)) return files;
    for (const auto& entry : fs::directory_iterator(CorpusDir / folder))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(CorpusDir))
            GTEST_SKIP() << "the BMP conformance corpus is not at " << CorpusDir
                         << " (set KOBERAN_BMPSUITE_DIR to where it is)";
    }
};

// Which files must decode to the same pixels as which.
const std::map<std::string, std::string> SamePicture = {
    {"pal1wb", "pal1"},      {"pal4rle", "pal4"},
    {"pal8-0", "pal8"},      {"pal8os2", "pal8"},
    {"pal8rle", "pal8"},     {"pal8topdown", "pal8"},
    {"pal8v4", "pal8"},      {"pal8v5", "pal8"},
    {"rgb24pal", "rgb24"},   {"rgb32", "rgb24"},
    {"rgb32bf", "rgb24"},    {"rgb32bfdef", "rgb24"},
    {"rgb16bfdef", "rgb16"}, {"rgb16-565pal", "rgb16-565"},
};

// What happens when a file is loaded over a picture that is already there: the same result
// as into an empty image, and a refused file leaves the earlier picture.
void ExpectDeterministic(const fs::path& file) {
    const Decoded first = Load(file);
    EXPECT_EQ(Load(file), first) << file.filename() << " decodes differently a second time";
    TBitmap loaded;
    const Decoded before = Load(CorpusDir / "g" / "rgb24.bmp", loaded);
    const Decoded over = Load(file, loaded);
    if (first.error.empty()) {
        EXPECT_EQ(over, first) << file.filename();
    } else {
        EXPECT_EQ(over.error, first.error);
        EXPECT_EQ(over.pixels, before.pixels) << file.filename() << " lost the previous picture";
    }
}

} // namespace

TEST_F(CorpusTest, GoodFilesAllDecodeAndVariantsAgree) {
    const auto files = Files("g");
    ASSERT_FALSE(files.empty());
    std::map<std::string, Decoded> decoded;
    for (const auto& f : files) {
        decoded[f.stem().string()] = Load(f);
        EXPECT_EQ(decoded[f.stem().string()].error, "") << f.filename();
        EXPECT_GT(decoded[f.stem().string()].width, 0) << f.filename();
    }
    for (const auto& [variant, original] : SamePicture) {
        if (!decoded.count(variant) || !decoded.count(original)) continue;
        EXPECT_EQ(decoded[variant], decoded[original]) << variant << " differs from " << original;
    }
}

// 5- and 6-bit channels are scaled to the full range: the 16-bit pictures match their 24-bit
// twin within the precision of their bits, and their white is 255.
TEST_F(CorpusTest, SixteenBitFilesMatchTheTwentyFourBitOne) {
    const Decoded full = Load(CorpusDir / "g" / "rgb24.bmp");
    for (const char* name : {"rgb16", "rgb16-565"}) {
        const Decoded d = Load(CorpusDir / "g" / (std::string(name) + ".bmp"));
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(d.pixels.size(), full.pixels.size());
        int worst = 0;
        bool sawWhite = false;
        for (std::size_t i = 0; i < d.pixels.size(); ++i) {
            worst = std::max({worst, std::abs(d.pixels[i].R - full.pixels[i].R),
                              std::abs(d.pixels[i].G - full.pixels[i].G),
                              std::abs(d.pixels[i].B - full.pixels[i].B)});
            if (full.pixels[i] == TRGB{255, 255, 255}) {
                sawWhite = true;
                EXPECT_EQ(d.pixels[i], (TRGB{255, 255, 255})) << name << " white at " << i;
            }
        }
        EXPECT_LE(worst, 255 / 31 + 1) << name;
        EXPECT_TRUE(sawWhite);
    }
}

namespace {

enum class Outcome { Decodes, Refused };

// What the loader does with each file of a folder, by the table; a file the table does not name
// fails, so that a new corpus is looked at file by file.
void ExpectOutcomes(const char* folder, const std::map<std::string, Outcome>& table) {
    const auto files = Files(folder);
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        const Decoded d = Load(f);
        const auto expected = table.find(f.stem().string());
        if (expected == table.end()) {
            ADD_FAILURE() << folder << "/" << f.filename().string() << " is not in the table; it "
                          << (d.error.empty() ? "decoded" : "was refused: " + d.error);
            continue;
        }
        if (expected->second == Outcome::Refused)
            EXPECT_EQ(d.error, "Bitmap image is not valid") << f.filename();
        else
            EXPECT_EQ(d.error, "") << f.filename();
        ExpectDeterministic(f);
    }
}

} // namespace

// Either outcome would do for these, file by file; this is the loader's, and it stays the same
// from one load to the next.
TEST_F(CorpusTest, QuestionableFilesDecodeOrRefuseAsTheLoaderDecides) {
    using enum Outcome;
    ExpectOutcomes("q",
                   {
                       // Not a depth, a compression or a header Qt's reader takes: 2 bits a pixel,
                       // Huffman, embedded JPEG and PNG, RLE24, 64 bits, alpha bit fields, headers
                       // of 52 and 56 bytes and the OS/2 ones of 16 bytes or with a palette larger
                       // than the depth allows.
                       {"pal1huffmsb", Refused},
                       {"pal2", Refused},
                       {"pal2color", Refused},
                       {"rgb24jpeg", Refused},
                       {"rgb24png", Refused},
                       {"rgb24rle24", Refused},
                       {"rgba64", Refused},
                       {"rgba32abf", Refused},
                       {"rgb32h52", Refused},
                       {"rgba32h56", Refused},
                       {"pal8os2v2-16", Refused},
                       {"pal8os2sp", Refused},
                       {"pal8oversizepal", Refused},
                       // Everything else: palettes of one colour or more colours than used, OS/2 v2
                       // headers, RLE that skips or ends early, wide and narrow bit fields, alpha.
                       {"pal1p1", Decodes},
                       {"pal4rlecut", Decodes},
                       {"pal4rletrns", Decodes},
                       {"pal8offs", Decodes},
                       {"pal8os2-hs", Decodes},
                       {"pal8os2-sz", Decodes},
                       {"pal8os2v2-40sz", Decodes},
                       {"pal8os2v2-sz", Decodes},
                       {"pal8os2v2", Decodes},
                       {"pal8rlecut", Decodes},
                       {"pal8rletrns", Decodes},
                       {"rgb16-231", Decodes},
                       {"rgb16-3103", Decodes},
                       {"rgb16faketrns", Decodes},
                       {"rgb24largepal", Decodes},
                       {"rgb24lprof", Decodes},
                       {"rgb32-111110", Decodes},
                       {"rgb32-7187", Decodes},
                       {"rgb32-xbgr", Decodes},
                       {"rgb32fakealpha", Decodes},
                       {"rgba16-1924", Decodes},
                       {"rgba16-4444", Decodes},
                       {"rgba16-5551", Decodes},
                       {"rgba32-1", Decodes},
                       {"rgba32-1010102", Decodes},
                       {"rgba32-2", Decodes},
                       {"rgba32-61754", Decodes},
                       {"rgba32-81284", Decodes},
                   });
}

// Refused where the pixels cannot be had: an impossible header, broken RLE, a file cut short.
// Decoded where the only fault is an informational field (the file's or the image's size, the
// density) or an index beyond the palette, which reads as a defined colour.
TEST_F(CorpusTest, BrokenFilesRefuseWhereThePixelsCannotBeHad) {
    using enum Outcome;
    ExpectOutcomes(
        "b", {
                 {"badbitcount", Refused}, {"badheadersize", Refused}, {"badpalettesize", Refused},
                 {"badplanes", Refused},   {"badwidth", Refused},      {"reallybig", Refused},
                 {"rgb16-880", Refused},   {"badrle", Refused},        {"badrle4", Refused},
                 {"badrle4bis", Refused},  {"badrle4ter", Refused},    {"badrlebis", Refused},
                 {"badrleter", Refused},   {"rletopdown", Refused},    {"shortfile", Refused},
                 {"badbitssize", Decodes}, {"baddens1", Decodes},      {"baddens2", Decodes},
                 {"badfilesize", Decodes}, {"pal8badindex", Decodes},
             });
}

TEST_F(CorpusTest, TheBitmapArrayIsRefused) {
    const auto files = Files("x");
    ASSERT_FALSE(files.empty());
    for (const auto& f : files)
        EXPECT_EQ(Load(f).error, "Bitmap image is not valid") << f.filename();
}

// Bit-field channels wider than 8 bits (Qt's reader reads those as zero): each file is the
// 24-bit picture, matching it within a step of its narrowest channel. (The files with alpha
// hold other pictures.)
TEST_F(CorpusTest, BitFieldChannelsOfEveryWidthMatchTheTwentyFourBitOne) {
    const struct {
        const char* file;
        int tolerance[3]; // red, green, blue
    } cases[] = {
        {"rgb32-111110", {1, 1, 1}},
        {"rgb32-7187", {2, 1, 2}},
        // 3-bit red and blue, a step of 36 levels.
        {"rgb16-3103", {37, 1, 37}},
    };
    const Decoded full = Load(CorpusDir / "g" / "rgb24.bmp");
    for (const auto& c : cases) {
        const Decoded d = Load(CorpusDir / "q" / (std::string(c.file) + ".bmp"));
        ASSERT_EQ(d.error, "") << c.file;
        ASSERT_EQ(d.pixels.size(), full.pixels.size()) << c.file;
        int worst[3] = {0, 0, 0};
        for (std::size_t i = 0; i < d.pixels.size(); ++i) {
            worst[0] = std::max(worst[0], std::abs(d.pixels[i].R - full.pixels[i].R));
            worst[1] = std::max(worst[1], std::abs(d.pixels[i].G - full.pixels[i].G));
            worst[2] = std::max(worst[2], std::abs(d.pixels[i].B - full.pixels[i].B));
        }
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_LE(worst[ch], c.tolerance[ch]) << c.file << " channel " << ch;
        std::printf("q/%-16s worst difference R %d G %d B %d\n", c.file, worst[0], worst[1],
                    worst[2]);
    }
}

namespace {

Decoded LoadBytes(const std::vector<std::uint8_t>& bytes) {
    TBitmap b;
    Decoded d;
    try {
        b.LoadFromBytes(bytes);
    } catch (const EPlatformError& e) {
        d.error = e.what();
    }
    d.width = b.Width();
    d.height = b.Height();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) d.pixels.push_back(b.Pixel(x, y));
    return d;
}

} // namespace

// A file is read only as far as its headers declare; what it decodes to is what its whole
// bytes decode to, and bytes after the declared extent (here a tail of 0xff, which would break
// any row or stream read into it) change nothing.
TEST_F(CorpusTest, EveryFileReadsAsItsWholeBytesDoWhateverFollows) {
    fixture::TempDir dir;
    int files = 0;
    for (const char* folder : {"g", "q", "b"})
        for (const auto& f : Files(folder)) {
            ++files;
            std::ifstream in(f, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            const Decoded whole = LoadBytes(bytes);
            EXPECT_EQ(Load(f), whole) << folder << "/" << f.filename();
            bytes.resize(bytes.size() + 4096, 0xff);
            const fs::path tailed = dir / f.filename();
            fixture::Save(tailed, bytes);
            const Decoded withTail = Load(tailed);
            if (whole.error.empty()) {
                EXPECT_EQ(withTail, whole) << folder << "/" << f.filename() << " with a tail";
            }
        }
    EXPECT_GT(files, 80) << "the whole corpus";
}
