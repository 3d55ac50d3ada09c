// Mesh files: every record read back from the bytes, the files read by assimp, and the writes
// that must fail leaving nothing behind.

#include "Fixtures.h"
#include "MeshCheck.h"
#include "Process.h"
#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"
#include "meshio/MeshFormat.h"
#include "meshio/WriteMesh.h"
#include "surface/Solid.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::RGB;

namespace {

// What a file says, in the mesh's terms.
struct TReadBack {
    // Which vectors are filled depends on the parser. ParseObj fills positions, normals, colours
    // and faces, ParsePly the same with colourBytes in place of colours, and ParseStl only
    // faceNormals and corners. The others stay empty, so a test must check a size before it
    // indexes.
    std::vector<TVector3f> positions;
    std::vector<TVector3f> normals;
    std::vector<TColor3f> colours;               // OBJ: floats
    std::vector<std::array<int, 3>> colourBytes; // PLY: bytes
    std::vector<std::array<std::int32_t, 3>> faces;
    std::vector<TVector3f> faceNormals;            // STL: one per face
    std::vector<std::array<TVector3f, 3>> corners; // STL: positions per face
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a missing file shows up as a failed comparison in the caller.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Names only, without descending into subfolders. The set makes two listings comparable, since a
// directory is iterated in no particular order.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Narrows to the float the mesh itself holds, so that values read back can be compared with it
// exactly.
TVector3f Float3(const fixture::Vec3& v) {
    return {float(v[0]), float(v[1]), float(v[2])};
}

std::vector<TVector3f> Float3s(const std::vector<fixture::Vec3>& vs) {
    std::vector<TVector3f> out;
    for (const fixture::Vec3& v : vs) out.push_back(Float3(v));
    return out;
}

// Every vertex with its colour; every corner "a//a", its normal its vertex's.
TReadBack ParseObj(const std::string& text) {
    // The checks in here are EXPECT, not ASSERT, because gtest's ASSERT macros return without a
    // value and only work in void functions. A failed check therefore still hands back whatever
    // was read.
    const fixture::TMesh m = fixture::ReadObj(text);
    TReadBack read;
    read.positions = Float3s(m.positions);
    read.normals = Float3s(m.normals);
    for (const fixture::Vec3& c : m.colours)
        read.colours.push_back({float(c[0]), float(c[1]), float(c[2])});
    // An uncoloured OBJ would fail here, which is why AMeshWithoutColoursIsWrittenWithoutThem
    // reads its vertex lines itself.
    EXPECT_EQ(m.colours.size(), m.positions.size()) << "a colour on every vertex";
    read.faces = m.triangles;
    EXPECT_EQ(m.normalCorners.size(), m.triangles.size()) << "every corner names its normal";
    for (std::size_t i = 0; i < m.normalCorners.size(); ++i)
        EXPECT_EQ(m.normalCorners[i], m.triangles[i])
            << "a corner's normal is its vertex's: face " << i;
    return read;
}

// What a PLY file says beside its records: the grid's has no unit and carries colours.
struct TPlyKind {
    // Adds the line "comment millimetres, Z up" to the expected header.
    bool millimetres = false;
    // Adds the three uchar properties, which make a vertex record 27 bytes long (six floats and
    // three bytes) instead of 24.
    bool colours = true;
};

// Builds the exact header expected, so property order, types and line ends are all pinned.
// Wrapping the first conditional in std::string is what makes the chain a string concatenation, as
// two literals cannot be added.
std::string PlyHeader(std::size_t vertices, std::size_t faces, TPlyKind kind = {}) {
    return "ply\nformat binary_little_endian 1.0\ncomment Koberan 3D Landscape\n" +
           std::string(kind.millimetres ? "comment millimetres, Z up\n" : "") + "element vertex " +
           std::to_string(vertices) +
           "\nproperty float x\nproperty float y\nproperty float z\n"
           "property float nx\nproperty float ny\nproperty float nz\n" +
           (kind.colours ? "property uchar red\nproperty uchar green\nproperty uchar blue\n" : "") +
           "element face " + std::to_string(faces) +
           "\nproperty list uchar int vertex_indices\nend_header\n";
}

TReadBack ParsePly(const std::string& bytes, std::size_t vertices, std::size_t faces,
                   TPlyKind kind = {}) {
    // The header is compared as text before the records are read. substr stops at the end of the
    // data, so a truncated file fails the comparison and does not throw.
    const std::string header = PlyHeader(vertices, faces, kind);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    const fixture::TMesh m = fixture::ReadPly(bytes);
    EXPECT_EQ(m.positions.size(), vertices);
    EXPECT_EQ(m.triangles.size(), faces);
    TReadBack read;
    read.positions = Float3s(m.positions);
    read.normals = Float3s(m.normals);
    // Colours stay bytes here, so that tests can compare them with pixel values without any
    // rounding of their own.
    for (const fixture::Vec3& c : m.colours) read.colourBytes.push_back(fixture::Bytes(c));
    read.faces = m.triangles;
    return read;
}

TReadBack ParseStl(const std::string& bytes) {
    const fixture::TMesh m = fixture::ReadStl(bytes);
    TReadBack read;
    // For STL the reader's normals are one per triangle, so they go into faceNormals and the
    // per-vertex vectors stay empty.
    read.faceNormals = Float3s(m.normals);
    for (const auto& corners : m.corners)
        read.corners.push_back({Float3(corners[0]), Float3(corners[1]), Float3(corners[2])});
    return read;
}

// Exact equality, with no tolerance: a float must survive the trip through the file unchanged. A
// NaN on either side fails, because NaN equals nothing, while 0 and -0 count as equal.
void ExpectSame(const TVector3f& actual, const TVector3f& expected, const std::string& what) {
    EXPECT_EQ(actual.X, expected.X) << what;
    EXPECT_EQ(actual.Y, expected.Y) << what;
    EXPECT_EQ(actual.Z, expected.Z) << what;
}

// Multiplies in float. The results are compared exactly, so the writer has to arrive at the same
// rounded product.
TVector3f Scaled(const TVector3f& p, float scale) {
    return {p.X * scale, p.Y * scale, p.Z * scale};
}

class MeshFileTest : public ::testing::Test {
protected:
    // A 3 x 4 grid from a 7 x 5 picture whose colours are not linear in x and y, so each
    // point has its own colour and height and no two triangles that meet are coplanar.
    void SetUp() override {
        // The green term cannot go below zero before the modulo: its smallest value is 200 - 41 *
        // 4 = 36, at x = 0 and y = 4. For x = y = 1 the pixel is red 20 + 53 + 29 = 102, green 200
        // - 41 + 7 = 166 and blue 17 * 2 * 2 = 68.
        fixture::Save(dir / "map.bmp", fixture::Encode(7, 5, {}, [](int x, int y) {
                          return RGB{
                              static_cast<std::uint8_t>((20 + 53 * x * x + 29 * y * y * y) % 256),
                              static_cast<std::uint8_t>((200 - 41 * y + 7 * x * y * x) % 256),
                              static_cast<std::uint8_t>((17 * (x + y) * (x + 1)) % 256)};
                      }));
        bitmap.LoadFromFile((dir / "map.bmp").string());
        // The picture goes away once it is loaded, so each test starts with an empty folder. Tests
        // that call is_empty on the folder or compare its full listing depend on this.
        fs::remove(dir / "map.bmp");
        mesh.BuildFromHeightMap(3, 4, 7, 7, 80, bitmap);
        // 3 x 4 points give 12 vertices, and the 2 x 3 cells between them give two triangles each,
        // so 12 faces as well. If either assertion fails, gtest does not run the test body.
        ASSERT_EQ(mesh.VertexCount, 12);
        ASSERT_EQ(mesh.FaceCount, 12);
    }

    // Goes through the real file, not just the encoder. An exception from the writer is not caught
    // here and fails the test that called.
    std::string Write(const std::string& name, float scale = 1.0f) {
        const fs::path path = dir / name;
        WriteMeshFile(mesh, path.string(), scale);
        return ReadAll(path);
    }

    // Runs the write, which must fail naming the path and leave the folder as it was.
    void ExpectFailure(const fs::path& path, float scale = 1.0f) {
        // The listing is taken before the write so that files a test has put there beforehand are
        // allowed. It compares names only, in the top folder only: a test that cares about old
        // contents or about a subfolder must check those itself.
        const auto before = Entries(dir.Path());
        try {
            WriteMeshFile(mesh, path.string(), scale);
            // ADD_FAILURE records the failure and carries on, so the folder is still compared
            // below. Only std::runtime_error counts as the expected error; an exception of another
            // type leaves this method and fails the test.
            ADD_FAILURE() << "no error writing " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos)
                << "the message names the file: " << e.what();
        }
        EXPECT_EQ(Entries(dir.Path()), before) << "nothing left behind";
    }

    fixture::TempDir dir;
    TBitmap bitmap;
    TGLMesh1 mesh;
};

// 1 leaves positions as they are, 2.5 enlarges them, and 0.001 has no exact float, so its products
// are rounded and the OBJ text needs enough digits to give the same float back.
constexpr float scales[] = {1.0f, 2.5f, 0.001f};

TEST_F(MeshFileTest, ObjHoldsEveryPositionColourNormalAndCorner) {
    for (const float scale : scales) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string text = Write("terrain.obj", scale);
        // rfind with position 0 can only match at the very start, so this is a "starts with" test
        // that does not search the rest of the text.
        EXPECT_EQ(text.rfind("# Koberan 3D Landscape\n", 0), 0u);
        const TReadBack read = ParseObj(text);
        ASSERT_EQ(read.positions.size(), mesh.Vertices.size());
        ASSERT_EQ(read.normals.size(), mesh.Vertices.size());
        ASSERT_EQ(read.faces.size(), mesh.Faces.size());
        for (std::size_t i = 0; i < mesh.Vertices.size(); ++i) {
            const TMeshVertex& v = mesh.Vertices[i];
            const std::string what = "vertex " + std::to_string(i);
            ExpectSame(read.positions[i], Scaled(v.Position, scale), what);
            ExpectSame(read.normals[i], v.Normal, what + " normal, never scaled");
            EXPECT_EQ(read.colours[i].R, v.Color.R) << what;
            EXPECT_EQ(read.colours[i].G, v.Color.G) << what;
            EXPECT_EQ(read.colours[i].B, v.Color.B) << what;
        }
        for (std::size_t i = 0; i < mesh.Faces.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(read.faces[i][k], mesh.Faces[i].Corners[k]) << "face " << i;
    }
}

TEST_F(MeshFileTest, PlyHoldsEveryVertexAndFaceRecord) {
    for (const float scale : scales) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const TReadBack read = ParsePly(Write("terrain.ply", scale), 12, 12);
        ASSERT_EQ(read.positions.size(), mesh.Vertices.size());
        ASSERT_EQ(read.faces.size(), mesh.Faces.size());
        for (std::size_t i = 0; i < mesh.Vertices.size(); ++i) {
            const TMeshVertex& v = mesh.Vertices[i];
            const std::string what = "vertex " + std::to_string(i);
            ExpectSame(read.positions[i], Scaled(v.Position, scale), what);
            ExpectSame(read.normals[i], v.Normal, what + " normal, never scaled");
            // The colours came from bytes (c / 255), so the nearest byte is the pixel's own.
            const float channels[3] = {v.Color.R, v.Color.G, v.Color.B};
            // The byte is divided in double and narrowed once to float, then compared exactly. A
            // byte that is off by one lands 1/255 away and fails.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(static_cast<float>(read.colourBytes[i][c] / 255.0), channels[c])
                    << what << " channel " << c;
        }
        for (std::size_t i = 0; i < mesh.Faces.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(read.faces[i][k], mesh.Faces[i].Corners[k]) << "face " << i;
    }
}

TEST_F(MeshFileTest, PlyColourBytesAreRoundedToNearestAndClamped) {
    const struct {
        float channel;
        int byte;
    } cases[] = {
        {0.5f, 128},                          // 127.5 rounds up, not down
        {0.998f, 254},                        // 254.49
        {0.999f, 255},                        // 254.745
        {0.0019f, 0},                         // 0.48
        {0.0021f, 1},                         // 0.54
        {1.0f, 255},   {0.0f, 0}, {-0.2f, 0}, // outside 0..1: clamped
        {1.5f, 255},
    };
    // Nine of the twelve vertices are recoloured. Red carries the case, while green and blue hold
    // fixed, different values, so a writer that swapped channels would be caught too: the first
    // vertex must read 128, 64, 255.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        mesh.Vertices[i].Color = {cases[i].channel, 0.25f, 1.0f};
    const TReadBack read = ParsePly(Write("colours.ply"), 12, 12);
    ASSERT_EQ(read.colourBytes.size(), mesh.Vertices.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Finite values outside 0..1 are expected to be clamped, unlike infinite ones, which
        // AMeshThatCannotBeWrittenThrowsAndKeepsTheOldFile expects to be refused.
        EXPECT_EQ(read.colourBytes[i][0], cases[i].byte) << "channel " << cases[i].channel;
        EXPECT_EQ(read.colourBytes[i][1], 64) << "0.25 is 63.75";
        EXPECT_EQ(read.colourBytes[i][2], 255);
    }
}

TEST_F(MeshFileTest, StlHoldsEveryFaceWithItsNormalAndCorners) {
    for (const float scale : scales) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string bytes = Write("terrain.stl", scale);
        EXPECT_EQ(bytes.rfind("Koberan 3D Landscape", 0), 0u) << "the header names the program";
        const TReadBack read = ParseStl(bytes);
        ASSERT_EQ(read.faceNormals.size(), mesh.Faces.size());
        for (std::size_t i = 0; i < mesh.Faces.size(); ++i) {
            const TMeshFace& face = mesh.Faces[i];
            const std::string what = "face " + std::to_string(i);
            ExpectSame(read.faceNormals[i], face.Normal, what + " normal, never scaled");
            // STL stores positions, not indices, so each corner is looked up through the face in
            // the vertex list before it is compared.
            for (int k = 0; k < 3; ++k)
                ExpectSame(read.corners[i][k],
                           Scaled(mesh.Vertices[face.Corners[k]].Position, scale),
                           what + " corner " + std::to_string(k));
        }
    }
}

TEST_F(MeshFileTest, ExtensionsAreRecognisedInAnyCase) {
    // Only the last extension of the file name counts. "dir.x/A.OBJ" is not misled by the dot in
    // the folder, "a.obj.bak" is judged by ".bak", and "a.obj/" has no file name after its slash.
    const struct {
        const char* path;
        std::optional<TMeshFormat> format;
    } cases[] = {
        {"a.obj", TMeshFormat::Obj}, {"dir.x/A.OBJ", TMeshFormat::Obj},
        {"a.Ply", TMeshFormat::Ply}, {"/tmp/x y/terrain.sTl", TMeshFormat::Stl},
        {"a.obj.bak", std::nullopt}, {"a.off", std::nullopt},
        {"obj", std::nullopt},       {".obj", std::nullopt}, // a hidden file with no extension
        {"a.obj/", std::nullopt},    {"a.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeshFormatOfPath(c.path, TMeshUnit::None), c.format) << "'" << c.path << "'";
    EXPECT_EQ(MeshFormatOfExtension(".PLY", TMeshUnit::None), TMeshFormat::Ply);
    EXPECT_EQ(MeshFormatOfExtension("ply", TMeshUnit::None), std::nullopt)
        << "the dot is part of it";
}

TEST_F(MeshFileTest, PathsThatCannotBeWrittenThrowNamingTheFile) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is used below as if it were a folder.
    std::ofstream(dir / "plain") << "a file, not a folder";
    // A folder with an accepted extension: the format is recognised, so the failure has to come
    // from the target itself.
    fs::create_directory(dir / "folder.obj");
    // The first three names have no usable extension. The others have one but cannot be created:
    // the parent is missing, the parent is a plain file, or the target is an existing folder.
    for (const char* name : {"terrain.off", "terrain", "terrain.obj.tmp", "missing/terrain.obj",
                             "plain/terrain.ply", "folder.obj"}) {
        SCOPED_TRACE(name);
        ExpectFailure(dir / name);
    }
    // ExpectFailure lists only the top folder, so a file left inside this one would go unseen
    // without this check.
    EXPECT_TRUE(fs::is_empty(dir / "folder.obj"));
}

// Runs in a child process: writes into a folder it may not write to, as a user without the
// right (root, whom permissions do not stop, becomes "nobody"), and returns what went wrong.
int WriteIntoALockedFolder(const TGLMesh1& mesh, const fs::path& path) {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. Exit code 10 means the rights could not be given up, which keeps a setup problem
    // apart from a writer problem.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
    // Confirms that the folder really is closed to this process. Without it, 11 could not be told
    // from 1, which means that the write went through without an error.
    if (access(path.parent_path().c_str(), W_OK) == 0) return 11;
    try {
        WriteMeshFile(mesh, path.string());
        return 1;
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).find(path.string()) == std::string::npos) return 2;
    }
    return 0;
}

TEST_F(MeshFileTest, AFolderWithoutWriteRightsThrowsAndGetsNoFile) {
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    // Everyone keeps read and search rights and loses only write, mode 0555. With the search right
    // gone as well, the path lookup itself would fail and the test would exercise something else.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // EXPECT_EXIT runs the statement in a child process, so the change of user does not reach the
    // other tests. _Exit ends the child at once with the returned code, skipping exit handlers and
    // static destructors. The empty pattern accepts any output on stderr.
    EXPECT_EXIT(std::_Exit(WriteIntoALockedFolder(mesh, locked / "terrain.stl")),
                ::testing::ExitedWithCode(0), "");
    // Write access is given back so that anything wrongly left inside can still be deleted by an
    // ordinary user.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(locked));
}

// Runs in a child process: writes under a file-size limit and returns what went wrong, 0 if the
// write failed as it must.
int WriteUnderASizeLimit(const TGLMesh1& mesh, const fs::path& path) {
    // By default this signal kills the process when a write passes the limit. Once it is ignored,
    // the write call returns an error instead, and that is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    // 200 bytes, as both soft and hard limit, is less than the OBJ's twelve face lines alone: even
    // "f 1//1 2//2 3//3" with its newline takes 17 bytes, and 12 * 17 = 204.
    const rlimit limit{200, 200};
    // The limit holds for the whole process, and an ordinary user cannot raise a hard limit again,
    // so this function must only run in a child.
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
        WriteMeshFile(mesh, path.string());
        std::fprintf(stderr, "no error\n");
        return 1;
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).find(path.string()) == std::string::npos) {
            std::fprintf(stderr, "the message does not name the file: %s\n", e.what());
            return 2;
        }
    }
    // Looked at after the exception has been handled, when the writer has had its chance to clean
    // up. The folder holds nothing else, because SetUp removed its picture.
    if (!fs::is_empty(path.parent_path())) {
        std::fprintf(stderr, "a file was left behind\n");
        return 3;
    }
    return 0;
}

TEST_F(MeshFileTest, AWriteErrorMidwayLeavesNoFile) {
    // A file-size limit makes the write itself fail after the file was created: the same path
    // as a full disk.
    EXPECT_EXIT(std::_Exit(WriteUnderASizeLimit(mesh, dir / "terrain.obj")),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST_F(MeshFileTest, AnExistingFileIsReplacedWhole) {
    const fs::path path = dir / "terrain.ply";
    // More than 2000 bytes, while the new PLY stays below 1000: 12 * 27 + 12 * 13 = 480 bytes of
    // records after a header of a little over 300. A writer that overwrote in place without
    // truncating would leave old bytes at the end.
    std::ofstream(path) << "an older, longer file than the new one will be, padded out to be sure "
                        << std::string(2000, 'x');
    WriteMeshFile(mesh, path.string(), 3.0f);
    // Pins the file to the encoder's output byte for byte, so the PLY tests that only call
    // EncodeMesh also speak for what lands on disk.
    EXPECT_EQ(ReadAll(path), EncodeMesh(GridWriteMesh(mesh, 3.0f), TMeshFormat::Ply));
    // The full listing also rules out a helper file left beside the target.
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"terrain.ply"});
}

TEST_F(MeshFileTest, ANewFileHasTheUsersDefaultPermissions) {
    // The mask can only be read by setting another one, so it is set to an arbitrary value and put
    // back at once.
    const mode_t mask = umask(022);
    umask(mask);
    const fs::path path = dir / "terrain.stl";
    WriteMeshFile(mesh, path.string());
    // The word "struct" is needed because stat is also the name of the function called below.
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // With a mask of 022 the file must have mode 0644. A file created by mkstemp starts as 0600
    // and would fail here unless its mode were widened. The & 0777 drops the file type bits from
    // st_mode.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << std::oct << (status.st_mode & 0777);
}

TEST_F(MeshFileTest, AMeshThatCannotBeWrittenThrowsAndKeepsTheOldFile) {
    // Each row damages a copy of the mesh or gives a bad scale. Corner 12 is the first index out
    // of range, as the vertices run from 0 to 11. In the last row the scale and the positions are
    // finite by themselves, but 1e38 times a coordinate beyond about 3.4 overflows a float, so the
    // product has to be checked too.
    const struct {
        const char* what;
        void (*spoil)(TGLMesh1&);
        float scale;
    } cases[] = {
        {"corner past the last vertex", [](TGLMesh1& m) { m.Faces[5].Corners[2] = 12; }, 1},
        {"negative corner", [](TGLMesh1& m) { m.Faces[0].Corners[0] = -1; }, 1},
        {"counts disagree", [](TGLMesh1& m) { m.VertexCount = 11; }, 1},
        {"position not a number",
         [](TGLMesh1& m) { m.Vertices[3].Position.Y = std::numeric_limits<float>::quiet_NaN(); },
         1},
        {"colour infinite",
         [](TGLMesh1& m) { m.Vertices[0].Color.G = std::numeric_limits<float>::infinity(); }, 1},
        {"zero scale", [](TGLMesh1&) {}, 0},
        {"negative scale", [](TGLMesh1&) {}, -1},
        {"infinite scale", [](TGLMesh1&) {}, std::numeric_limits<float>::infinity()},
        {"scaled past the float range", [](TGLMesh1&) {}, 1e38f},
    };
    const std::string old = "the previous export";
    // Three names exist beforehand and three do not, so each case is tried both as a replacement
    // and as a new file.
    for (const char* name : {"old.obj", "old.ply", "old.stl"}) std::ofstream(dir / name) << old;
    const TGLMesh1 good = mesh;
    for (const auto& c : cases) {
        // Every case must fail for every format, even the infinite colour for STL, which carries
        // no colour: the mesh is judged as a whole, not by what the format would store.
        for (const char* name :
             {"old.obj", "old.ply", "old.stl", "new.obj", "new.ply", "new.stl"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            // Restored before each write, so the damage of one case cannot add to the next.
            mesh = good;
            c.spoil(mesh);
            ExpectFailure(dir / name, c.scale);
        }
    }
    // ExpectFailure compares only names, so the old contents are checked here, after all 54
    // attempts (nine cases, six names).
    for (const char* name : {"old.obj", "old.ply", "old.stl"}) EXPECT_EQ(ReadAll(dir / name), old);
}

TEST_F(MeshFileTest, AnEmptyMeshGivesValidFilesWithNothingInThem) {
    mesh.Clear();
    // An empty mesh is not an error. The OBJ is then its comment line alone.
    EXPECT_EQ(Write("empty.obj"), "# Koberan 3D Landscape\n");
    const TReadBack ply = ParsePly(Write("empty.ply"), 0, 0);
    EXPECT_TRUE(ply.positions.empty());
    const std::string stl = Write("empty.stl");
    // An 80-byte header and a four-byte triangle count of zero.
    EXPECT_EQ(stl.size(), 84u);
    EXPECT_TRUE(ParseStl(stl).faceNormals.empty());
}

TEST_F(MeshFileTest, PointsOnNoTriangleGetAZeroNormal) {
    // One column has no cells: its points are on no triangle and their averaged normal is 0 / 0.
    mesh.BuildFromHeightMap(1, 4, 7, 7, 80, bitmap);
    ASSERT_EQ(mesh.FaceCount, 0);
    // Makes sure the input still has the undefined normal. If the builder began to produce a
    // number here, the rest would pass without testing anything.
    ASSERT_TRUE(std::isnan(mesh.Vertices[0].Normal.X)) << "the case this test is about";
    const std::string obj = Write("column.obj");
    EXPECT_EQ(obj.find("nan"), std::string::npos) << obj;
    const TReadBack fromObj = ParseObj(obj);
    const TReadBack fromPly = ParsePly(Write("column.ply"), 4, 0);
    ASSERT_EQ(fromObj.normals.size(), 4u);
    ASSERT_EQ(fromPly.normals.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The grid's undefined normals are expected to come out as zero, although EncodeMesh must
        // refuse a NaN normal given to it directly. The print mesh follows another rule: there a
        // point without a triangle gets straight up.
        ExpectSame(fromObj.normals[i], {}, "OBJ normal " + std::to_string(i));
        ExpectSame(fromPly.normals[i], {}, "PLY normal " + std::to_string(i));
        ExpectSame(fromObj.positions[i], mesh.Vertices[i].Position,
                   "position " + std::to_string(i));
    }
}

// ---- the print mesh and the one write mesh ----

TEST(MeshFormatTest, EachUnitsFormatsAreNamedInAnyCaseAndListedForItsMessages) {
    // Left empty on purpose: no unit given means that formats are not restricted by unit.
    const std::optional<TMeshUnit> any;
    const struct {
        const char* name;
        std::optional<TMeshUnit> unit;
        std::optional<TMeshFormat> format;
    } cases[] = {
        {"print.3MF", any, TMeshFormat::ThreeMf},
        {"print.Glb", any, TMeshFormat::Glb},
        {"-.obj", any, TMeshFormat::Obj}, // how a format for standard output is named
        {"print.3mf", TMeshUnit::Millimetre, TMeshFormat::ThreeMf},
        {"print.GLB", TMeshUnit::Millimetre, TMeshFormat::Glb},
        {"print.stl", TMeshUnit::Millimetre, TMeshFormat::Stl},
        {"terrain.3mf", TMeshUnit::None, std::nullopt}, // no true size to hold
        {"terrain.glb", TMeshUnit::None, std::nullopt},
        {"print.gltf", any, std::nullopt},
        {"print.3mf.part", any, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeshFormatOfPath(c.name, c.unit), c.format) << "'" << c.name << "'";

    const std::set<TMeshFormat> all = {TMeshFormat::Obj, TMeshFormat::Ply, TMeshFormat::Stl,
                                       TMeshFormat::ThreeMf, TMeshFormat::Glb};
    const struct {
        TMeshUnit unit;
        std::set<TMeshFormat> formats;
    } units[] = {
        {TMeshUnit::None, {TMeshFormat::Obj, TMeshFormat::Ply, TMeshFormat::Stl}},
        {TMeshUnit::Millimetre, all},
    };
    for (const auto& u : units) {
        const std::string list = SupportedMeshExtensions(u.unit);
        SCOPED_TRACE(list);
        std::set<TMeshFormat> listed;
        std::istringstream items(list);
        // std::ws eats the space after a comma, so each item starts with its dot. At the end of
        // the list the stream fails and the loop stops.
        for (std::string item; std::getline(items >> std::ws, item, ',');) {
            const std::optional<TMeshFormat> format = MeshFormatOfExtension(item, u.unit);
            ASSERT_TRUE(format) << "'" << item << "' is listed but not taken";
            // The set holds formats, not spellings, so a second extension for the same format
            // would fail here too.
            EXPECT_TRUE(listed.insert(*format).second) << "'" << item << "' is listed twice";
        }
        // Whatever is listed was taken above; this comparison also finds a format that the list
        // forgot or should not offer.
        EXPECT_EQ(listed, u.formats);
    }
}

// A unit vector along v, in double.
TVector3f Unit(double x, double y, double z) {
    // Computes in double and rounds once per component. The vector must not be zero, or this
    // divides by zero. Unit(8, 0, 16) has length sqrt(320), about 17.889, and gives (0.447, 0,
    // 0.894).
    const double length = std::sqrt(x * x + y * y + z * z);
    return {float(x / length), float(y / length), float(z / length)};
}

// Computed normals may differ in the last bits with the order of the arithmetic, so they get a
// tolerance of 1e-6, some sixteen float steps near 1. Positions are copied and stay with
// ExpectSame.
void ExpectNear(const TVector3f& actual, const TVector3f& expected, const std::string& what) {
    EXPECT_NEAR(actual.X, expected.X, 1e-6) << what;
    EXPECT_NEAR(actual.Y, expected.Y, 1e-6) << what;
    EXPECT_NEAR(actual.Z, expected.Z, 1e-6) << what;
}

TVector3f AsVector(const std::array<float, 3>& v) {
    return {v[0], v[1], v[2]};
}

class PrintFileTest : public ::testing::Test {
protected:
    // Triangle 0 lies flat (area 8, facing +z), triangle 1 stands in x = 0 (area 4, facing +x)
    // and shares an edge with it, so its corners 0 and 2 lean towards +x by area; triangle 2
    // has no area, and position 7 is on no triangle: both have no normal of their own.
    PrintMesh mesh{
        {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 2}, {1, 1, 5}, {2, 2, 5}, {3, 3, 5}, {9, 9, 9}},
        {},
        {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}};
    // One pixel per position, in the same order. The values include both ends of the byte range
    // and the two middle values 127 and 128.
    std::vector<TPrintColour> pixels{{0, 255, 128}, {1, 254, 127}, {37, 200, 3}, {99, 0, 255},
                                     {128, 64, 32}, {250, 5, 77},  {17, 171, 9}, {255, 255, 0}};
    // What the rule (the area-weighted mean, or straight up for none) gives each position.
    std::vector<TVector3f> vertexNormals{Unit(8, 0, 16), {0, 0, 1}, Unit(8, 0, 16), {1, 0, 0},
                                         {0, 0, 1},      {0, 0, 1}, {0, 0, 1},      {0, 0, 1}};
    // The cross products of triangles 0 and 1 are (0, 0, 16) and (8, 0, 0), each twice the area in
    // length. Their sum (8, 0, 16) is the direction expected at the shared positions 0 and 2.
    // Triangle 2 lies along one line and falls back to straight up.
    std::vector<TVector3f> faceNormals{{0, 0, 1}, {1, 0, 0}, {0, 0, 1}};

    std::string Encode(TMeshFormat format) {
        // Reads the fixture's fields at the time of the call, so a test changes mesh or pixels
        // first and then encodes. Nothing touches the disk.
        return EncodeMesh(PrintWriteMesh(mesh, pixels), format);
    }
};

TEST_F(PrintFileTest, ObjAndPlyHoldThePixelsAndTheComputedNormalsAndSayMillimetres) {
    const std::string text = Encode(TMeshFormat::Obj);
    EXPECT_EQ(text.rfind("# Koberan 3D Landscape, millimetres, Z up\n", 0), 0u) << text;
    const TReadBack obj = ParseObj(text);
    const TReadBack ply =
        ParsePly(Encode(TMeshFormat::Ply), 8, 3, TPlyKind{.millimetres = true, .colours = true});
    ASSERT_EQ(obj.positions.size(), 8u);
    ASSERT_EQ(obj.normals.size(), 8u);
    ASSERT_EQ(ply.colourBytes.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string what = "vertex " + std::to_string(i);
        for (const TReadBack* read : {&obj, &ply}) {
            ExpectSame(read->positions[i], AsVector(mesh.positions[i]), what);
            ExpectNear(read->normals[i], vertexNormals[i], what + " normal");
        }
        const float channels[3] = {obj.colours[i].R, obj.colours[i].G, obj.colours[i].B};
        // The same pixel is checked in both forms: OBJ holds it as a float, PLY as the byte
        // itself.
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(channels[c], float(pixels[i][c]) / 255.0f) << what << " channel " << c;
            EXPECT_EQ(ply.colourBytes[i][c], pixels[i][c]) << what << " channel " << c;
        }
    }
    for (const TReadBack* read : {&obj, &ply}) {
        ASSERT_EQ(read->faces.size(), mesh.triangles.size());
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(read->faces[t][k], mesh.triangles[t][k]);
    }
}

TEST_F(PrintFileTest, StlHoldsEachTrianglesUnitNormalAndCorners) {
    const std::string bytes = Encode(TMeshFormat::Stl);
    EXPECT_EQ(bytes.rfind("Koberan 3D Landscape", 0), 0u) << "the header names the program";
    const TReadBack read = ParseStl(bytes);
    ASSERT_EQ(read.faceNormals.size(), mesh.triangles.size());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const std::string what = "triangle " + std::to_string(t);
        // Exact comparison works here because the expected normals lie along the axes, where
        // normalising leaves no rounding.
        ExpectSame(read.faceNormals[t], faceNormals[t], what + " normal");
        for (int k = 0; k < 3; ++k)
            ExpectSame(read.corners[t][k], AsVector(mesh.positions[mesh.triangles[t][k]]), what);
    }
}

TEST_F(PrintFileTest, EveryPixelByteComesBackAsItself) {
    // Bytes become floats (c / 255) and floats bytes again (the nearest): each of the 256 must
    // survive the round trip, in PLY's bytes and in OBJ's floats as a reader rounds them.
    mesh.positions.assign(256, {1, 2, 3});
    // The old triangles would still fit the new positions but add nothing here. The 256 positions
    // are all equal, and each must still be written, or the pixels would no longer line up.
    mesh.triangles.clear();
    pixels.clear();
    // Each channel runs through all 256 values: red upwards, green downwards, and blue in steps of
    // 7, which shares no factor with 256 and so meets every byte once. For i = 37 blue is 259 %
    // 256 = 3.
    for (int i = 0; i < 256; ++i)
        pixels.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7 % 256)});
    const TReadBack ply = ParsePly(Encode(TMeshFormat::Ply), 256, 0, TPlyKind{.millimetres = true});
    const TReadBack obj = ParseObj(Encode(TMeshFormat::Obj));
    ASSERT_EQ(ply.colourBytes.size(), 256u);
    ASSERT_EQ(obj.colours.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const float channels[3] = {obj.colours[i].R, obj.colours[i].G, obj.colours[i].B};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(ply.colourBytes[i][c], pixels[i][c]) << "pixel " << i << " channel " << c;
            EXPECT_EQ(std::lround(channels[c] * 255.0), pixels[i][c])
                << "pixel " << i << " channel " << c;
        }
    }
}

TEST_F(PrintFileTest, AMeshWithoutColoursIsWrittenWithoutThem) {
    // Kept for the STL comparison at the end, because clearing pixels is how this test asks for a
    // mesh without colours.
    const std::vector<TPrintColour> coloured = pixels;
    pixels.clear();
    std::istringstream lines(Encode(TMeshFormat::Obj));
    int vertexLines = 0;
    for (std::string line; std::getline(lines, line);) {
        // The space after the v matters: it leaves out the "vn" lines of the normals.
        if (line.rfind("v ", 0) != 0) continue;
        ++vertexLines;
        std::istringstream fields(line.substr(2));
        std::vector<std::string> numbers;
        for (std::string number; fields >> number;) numbers.push_back(number);
        EXPECT_EQ(numbers.size(), 3u) << "a position and nothing else: " << line;
    }
    // Without this count the loop would pass on a text that has no vertex lines at all.
    EXPECT_EQ(vertexLines, 8);
    const TReadBack ply =
        ParsePly(Encode(TMeshFormat::Ply), 8, 3, TPlyKind{.millimetres = true, .colours = false});
    ASSERT_EQ(ply.positions.size(), 8u);
    ExpectSame(ply.positions[7], AsVector(mesh.positions[7]), "the last position");
    EXPECT_EQ(EncodeMesh(PrintWriteMesh(mesh, {}), TMeshFormat::Stl),
              EncodeMesh(PrintWriteMesh(mesh, coloured), TMeshFormat::Stl))
        << "STL carries no colour either way";
}

TEST_F(PrintFileTest, WhatCannotBeWrittenIsRefusedInEveryFormat) {
    // constexpr lets the lambdas below use these values without capturing them. A lambda with a
    // capture would not convert to the plain function pointer in the table.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        void (*spoil)(TWriteMesh&);
    } cases[] = {
        {"a colour short", [](TWriteMesh& m) { m.colours->pop_back(); }},
        {"normals for too few positions",
         [](TWriteMesh& m) {
             // Fills the optional with seven equal normals for eight positions. The values are
             // good, so only the length can be the reason for refusal.
             m.normals.emplace(7, TWriteVector{0, 0, 1});
         }},
        {"face normals for too many triangles",
         [](TWriteMesh& m) {
             // Four normals for three triangles: too many must be refused just like too few.
             m.faceNormals.emplace(4, TWriteVector{0, 0, 1});
         }},
        {"a corner past the last position", [](TWriteMesh& m) { m.triangles[1][2] = 8; }},
        {"a negative corner", [](TWriteMesh& m) { m.triangles[0][0] = -1; }},
        {"a position not a number", [](TWriteMesh& m) { m.positions[3][1] = nan; }},
        {"an infinite colour", [](TWriteMesh& m) { (*m.colours)[5][2] = infinity; }},
        {"a normal not a number",
         [](TWriteMesh& m) {
             // The length is right this time, so only the check of the values can refuse it. The
             // same goes for the face normals below.
             m.normals.emplace(8, TWriteVector{nan, 0, 1});
         }},
        {"an infinite face normal",
         [](TWriteMesh& m) {
             m.faceNormals.emplace(3, TWriteVector{0, infinity, 0});
         }},
    };
    const TMeshFormat formats[] = {TMeshFormat::Obj, TMeshFormat::Ply, TMeshFormat::Stl,
                                   TMeshFormat::ThreeMf, TMeshFormat::Glb};
    const TWriteMesh good = PrintWriteMesh(mesh, pixels);
    // The control for the cases above: normals of the right number and with finite values must be
    // accepted, which shows that it is the damage, not the presence of normals, that gets a mesh
    // refused.
    TWriteMesh withNormals = good;
    withNormals.normals.emplace(8, TWriteVector{0, 0, 1});
    withNormals.faceNormals.emplace(3, TWriteVector{0, 0, 1});
    for (const TMeshFormat format : formats) {
        SCOPED_TRACE("format " + std::to_string(int(format)));
        EXPECT_NO_THROW(EncodeMesh(good, format)) << "the mesh before it was spoilt";
        EXPECT_NO_THROW(EncodeMesh(withNormals, format)) << "normals of the right lengths";
        for (const auto& c : cases) {
            // A fresh copy for each case, so that every refusal has a single cause.
            TWriteMesh spoilt = good;
            c.spoil(spoilt);
            EXPECT_THROW(EncodeMesh(spoilt, format), std::runtime_error) << c.what;
        }
    }
}

TEST_F(MeshFileTest, TheGridHasNoUnitSoNo3mfOrGlb) {
    for (const TMeshFormat format : {TMeshFormat::ThreeMf, TMeshFormat::Glb})
        EXPECT_THROW(EncodeMesh(GridWriteMesh(mesh), format), std::runtime_error) << int(format);
    // Only the unit changes, which shows that the missing unit, and nothing else about the grid,
    // is why these formats refused it.
    TWriteMesh inMillimetres = GridWriteMesh(mesh);
    inMillimetres.unit = TMeshUnit::Millimetre;
    for (const TMeshFormat format : {TMeshFormat::ThreeMf, TMeshFormat::Glb})
        EXPECT_NO_THROW(EncodeMesh(inMillimetres, format)) << "the same mesh with a unit";
    // The same rule seen through file names: the write must fail and leave nothing behind,
    // whatever the case of the extension.
    for (const char* name : {"terrain.3mf", "terrain.GLB"}) {
        SCOPED_TRACE(name);
        ExpectFailure(dir / name);
    }
}

// ---- assimp, a reader the program does not share code with ----

// The text after "label" on the line that starts with it.
std::optional<std::string> Line(const std::string& text, const std::string& label) {
    // Matches at the start of a line only and returns the first hit. An empty result means that no
    // line has the label.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(label, 0) == 0) return line.substr(label.size());
    return std::nullopt;
}

// "Vertices:           20"
std::optional<double> Field(const std::string& text, const std::string& label) {
    // The colon is part of the search, so a label that is merely the start of a longer one does
    // not match. For "Vertices:           20" this returns 20.
    const std::optional<std::string> rest = Line(text, label + ":");
    if (!rest) return std::nullopt;
    std::istringstream in(*rest);
    double value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// "Minimum point      (-7.000000 -1.942083 -7.000000)"
std::optional<TVector3f> Point(const std::string& text, const std::string& label) {
    const std::optional<std::string> rest = Line(text, label);
    if (!rest) return std::nullopt;
    std::istringstream in(*rest);
    char open = 0;
    TVector3f p;
    // Reading a char skips the spaces before the bracket. The closing bracket is never read, since
    // the third number ends in front of it.
    if (!(in >> open >> p.X >> p.Y >> p.Z) || open != '(') return std::nullopt;
    return p;
}

// The extension includes its dot: the test appends it to the file name as it stands, and
// FormatName drops it.
struct TAssimpCase {
    const char* extension;
    bool cornersPerFace; // the format has no shared vertices
};

// Takes the grid and the empty folder from MeshFileTest and adds the format as a parameter, so
// SetUp runs anew for each format.
class AssimpReadTest : public MeshFileTest, public ::testing::WithParamInterface<TAssimpCase> {};

// What assimp reports after it joins identical vertices: for OBJ and PLY the mesh's own
// points (each has one position, normal and colour); for STL, whose every face has its own three
// corners carrying the face's normal, one per distinct point and face normal.
int ExpectedVertices(const TGLMesh1& mesh, bool cornersPerFace) {
    if (!cornersPerFace) return mesh.VertexCount;
    const auto close = [](const TVector3f& a, const TVector3f& b, float tolerance) {
        return std::abs(a.X - b.X) <= tolerance && std::abs(a.Y - b.Y) <= tolerance &&
               std::abs(a.Z - b.Z) <= tolerance;
    };
    int count = 0;
    // Counts, for each vertex, the distinct normals among the faces that use it. A point on two
    // faces that are not parallel counts twice, and a point on no face counts nothing, because STL
    // never mentions it. The total cannot exceed 36, three corners for each of the 12 faces.
    for (int v = 0; v < mesh.VertexCount; ++v) {
        std::vector<TVector3f> normals;
        for (const TMeshFace& face : mesh.Faces) {
            if (std::find(std::begin(face.Corners), std::end(face.Corners), v) ==
                std::end(face.Corners))
                continue;
            bool seen = false;
            for (const TVector3f& n : normals) {
                // The count must not hang on the reader's tolerance (assimp's is 1e-5): normals
                // are the same but for rounding, or clearly apart.
                EXPECT_FALSE(!close(n, face.Normal, 1e-6f) && close(n, face.Normal, 1e-3f))
                    << "vertex " << v << " has nearly equal face normals";
                // 1e-6 takes up rounding between equal normals. The check above rejects a mesh
                // with normals between 1e-6 and 1e-3 apart, where the count would depend on the
                // tolerance chosen.
                seen = seen || close(n, face.Normal, 1e-6f);
            }
            if (!seen) normals.push_back(face.Normal);
        }
        count += static_cast<int>(normals.size());
    }
    return count;
}

TEST_P(AssimpReadTest, ReportsTheMeshsCountsAndBounds) {
    // Without the tool the test is reported as skipped, not as passed.
    if (!fixture::OnPath("assimp"))
        GTEST_SKIP() << "assimp is not installed (Debian: assimp-utils)";
    // A scale other than 1 makes the reported bounds prove that the scale reached the file.
    const float scale = 2.0f;
    const fs::path path = dir / (std::string("terrain") + GetParam().extension);
    WriteMeshFile(mesh, path.string(), scale);

    const fixture::TResult run = fixture::RunTool({"assimp", "info", path.string()});
    // Both streams are joined, so the report is found whichever one it is printed to, and a
    // failure message shows everything.
    const std::string output = run.out + run.err;
    ASSERT_TRUE(run.Succeeded()) << output;
    EXPECT_EQ(Field(output, "Meshes"), 1) << output;
    EXPECT_EQ(Field(output, "Faces"), mesh.FaceCount) << output;
    EXPECT_EQ(Field(output, "Vertices"), ExpectedVertices(mesh, GetParam().cornersPerFace))
        << output;

    // The start values lie far outside the grid, so the first vertex replaces all six of them.
    TVector3f low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
    for (const TMeshVertex& v : mesh.Vertices) {
        const TVector3f p = Scaled(v.Position, scale);
        low = {std::min(low.X, p.X), std::min(low.Y, p.Y), std::min(low.Z, p.Z)};
        high = {std::max(high.X, p.X), std::max(high.Y, p.Y), std::max(high.Z, p.Z)};
    }
    const std::optional<TVector3f> reportedLow = Point(output, "Minimum point"),
                                   reportedHigh = Point(output, "Maximum point");
    // Must stop the test here, because the optionals are dereferenced below.
    ASSERT_TRUE(reportedLow && reportedHigh) << output;
    // It prints six decimals.
    EXPECT_NEAR(reportedLow->X, low.X, 1e-5);
    EXPECT_NEAR(reportedLow->Y, low.Y, 1e-5);
    EXPECT_NEAR(reportedLow->Z, low.Z, 1e-5);
    EXPECT_NEAR(reportedHigh->X, high.X, 1e-5);
    EXPECT_NEAR(reportedHigh->Y, high.Y, 1e-5);
    EXPECT_NEAR(reportedHigh->Z, high.Z, 1e-5);
}

std::string FormatName(const ::testing::TestParamInfo<TAssimpCase>& param) {
    // Skips the dot, since gtest allows only letters, digits and underscores in a parameter's
    // name.
    return param.param.extension + 1;
}

INSTANTIATE_TEST_SUITE_P(Formats, AssimpReadTest,
                         ::testing::Values(TAssimpCase{".obj", false}, TAssimpCase{".ply", false},
                                           TAssimpCase{".stl", true}),
                         FormatName);

} // namespace
